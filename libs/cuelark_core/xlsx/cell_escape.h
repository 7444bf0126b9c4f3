#pragma once
// "_xHHHH_" in a cell's text: one character by its code, as spreadsheet programs write the
// characters XML cannot hold. The reader decodes it and the writer protects a literal one, so
// both must see the same escapes.

#include <cstddef>
#include <string_view>

namespace cuelark::xlsx::detail {

inline constexpr std::size_t kEscapeLength = 7;  // "_x", four hex digits, "_"

inline bool starts_with_escape(std::string_view text) {
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  return text.size() >= kEscapeLength && text[0] == '_' && text[1] == 'x' && hex(text[2]) &&
         hex(text[3]) && hex(text[4]) && hex(text[5]) && text[6] == '_';
}

}  // namespace cuelark::xlsx::detail
