/*
 * Renders a CoreError as text in two forms. display_text joins a fixed prefix for each kind to the
 * error's text. debug_text writes the kind's name followed by the text in quotes, after passing it
 * through base::lossy_utf8 and escaping it one character at a time.
 */
#include "cuelark/core/core_error.h"

#include <fmt/format.h>
#include <unictype.h>
#include <unistr.h>

#include "cuelark/base/text.h"

namespace cuelark {
namespace {

struct KindNames {
  const char* name;
  const char* prefix;
};

KindNames names_of(CoreError::Kind kind) {
  switch (kind) {
    case CoreError::Kind::NotFound:
      return {"NotFound", "Not found: "};
    case CoreError::Kind::OutOfRange:
      return {"OutOfRange", "Out of range: "};
    case CoreError::Kind::Audio:
      return {"Audio", "Audio: "};
    case CoreError::Kind::Io:
      return {"Io", "IO: "};
    case CoreError::Kind::Internal:
      return {"Internal", "Internal: "};
  }
  // Reached only for a Kind value outside the enumerators, such as one cast from an integer; it
  // falls back to Internal.
  return {"Internal", "Internal: "};
}

// Control, format, private-use, unassigned and separator characters (other than the plain
// space) would be invisible or ambiguous in a log line, so they are written as \u{...}.
bool is_printable(ucs4_t c) {
  if (c == ' ') return true;
  return !uc_is_general_category(c, uc_general_category_or(UC_CATEGORY_C, UC_CATEGORY_Z));
}

void append_escaped(std::string& out, std::string_view text) {
  while (!text.empty()) {
    ucs4_t c = 0;
    const int len = u8_mbtouc(&c, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // A step of at least one byte keeps the loop moving even if no length is reported.
    const auto step = static_cast<size_t>(len > 0 ? len : 1);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_printable(c)) {
          // A printable character is copied as its own bytes, so "é" stays two UTF-8 bytes.
          out.append(text.substr(0, step));
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        }
    }
    text.remove_prefix(step);
  }
}

}  // namespace

std::string CoreError::display_text() const {
  return names_of(kind_).prefix + text_;
}

std::string CoreError::debug_text() const {
  std::string out = names_of(kind_).name;
  out += "(\"";
  append_escaped(out, base::lossy_utf8(text_));
  out += "\")";
  return out;
}

}  // namespace cuelark
