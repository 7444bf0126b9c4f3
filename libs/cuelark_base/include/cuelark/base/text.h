#pragma once
// Unicode text helpers shared by the core and the hotkey library. Texts are UTF-8 in
// std::string; the Unicode tables come from libunistring, never from hand-written lists.

#include <filesystem>
#include <string>
#include <string_view>

namespace cuelark::base {

// U+FEFF in UTF-8, as some editors put it at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text without Unicode White_Space characters at either end. Invalid UTF-8 at an end
// is not white space and stops the trimming there.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing (one character may become several). Invalid byte sequences are
// replaced by U+FFFD first.
std::string to_lower_full(std::string_view text);

// Lower-cases the ASCII letters A to Z and leaves every other byte alone.
std::string ascii_lower(std::string_view text);

// The text with every ill-formed byte sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as the operator reads it: its bytes, invalid UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `text` ends with `suffix`, byte for byte.
constexpr bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace cuelark::base
