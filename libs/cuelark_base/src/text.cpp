/*
 * UTF-8 helpers over libunistring: checking, trimming by the Unicode White_Space property, full
 * and ASCII-only lowercasing, and repair of invalid bytes. Invalid bytes are handled in
 * lossy_utf8, and to_lower_full and path_text pass their input through it first, so case mapping
 * only ever sees valid UTF-8. trim_white_space returns a slice of the caller's buffer, which must
 * outlive the result.
 */
#include "cuelark/base/text.h"

#include <unicase.h>
#include <unictype.h>
#include <unistr.h>

#include <cstdlib>
#include <memory>

namespace cuelark::base {
namespace {

const auto* u8(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Length of the character that ends at `end`, or 0 when the bytes before it are not one.
size_t last_char_length(std::string_view text, ucs4_t& out) {
  const uint8_t* start = u8(text);
  const uint8_t* end = start + text.size();
  // u8_prev yields null when the trailing bytes do not form a character, which makes this 0 and
  // stops the trim at that point.
  const uint8_t* prev = u8_prev(&out, end, start);
  return prev == nullptr ? 0 : static_cast<size_t>(end - prev);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  return u8_check(u8(text), text.size()) == nullptr;
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts start and end with a visible ASCII character: no decoding for them.
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
  };
  // For example, "a b" has both ends between 0x21 and 0x7F, so it comes back untouched without any
  // decoding.
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  while (!text.empty()) {
    ucs4_t c = 0;
    const int len = u8_mbtoucr(&c, u8(text), text.size());
    // An invalid byte ends trimming just as a visible character would, so " \xFF " keeps its 0xFF
    // byte.
    if (len <= 0 || !uc_is_property_white_space(c)) break;
    text.remove_prefix(static_cast<size_t>(len));
  }
  while (!text.empty()) {
    ucs4_t c = 0;
    const size_t len = last_char_length(text, c);
    if (len == 0 || !uc_is_property_white_space(c)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string to_lower_full(std::string_view text) {
  std::string valid = lossy_utf8(text);
  size_t length = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> lowered(
      u8_tolower(u8(valid), valid.size(), nullptr, nullptr, nullptr, &length), &std::free);
  // When u8_tolower cannot allocate, the repaired but unlowered text is returned instead.
  if (!lowered) return valid;
  return {reinterpret_cast<const char*>(lowered.get()), length};
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    ucs4_t c = 0;
    const int len = u8_mbtouc(&c, u8(bytes), bytes.size());
    const auto step = static_cast<size_t>(len > 0 ? len : 1);
    // A decoded U+FFFD is either a real one, whose three bytes EF BF BD are copied as they are, or
    // an invalid run, which gets one replacement per step.
    if (c == 0xFFFD && !(step == 3 && bytes.substr(0, 3) == "\xEF\xBF\xBD")) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(0, step));
    }
    bytes.remove_prefix(step);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace cuelark::base
