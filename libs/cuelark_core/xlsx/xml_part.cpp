#include "xlsx/xml_part.h"

#include <charconv>

#include <fmt/format.h>

#include "xlsx/cell_escape.h"

namespace cuelark::xlsx::detail {
namespace {

// Character data that is only white space is kept: `<t xml:space="preserve"> </t>` is a
// space, not nothing. An element's first character data is its own value rather than a node
// of its own: a sheet holds one such `<v>` per cell, and the tree walked is that much smaller.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Spreadsheet programs write characters that XML cannot hold (a carriage return, other
// control characters) as `_xHHHH_`, and a literal `_x` that would read as one as `_x005F_x`.
void append_unescaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (starts_with_escape(text.substr(i))) {
      unsigned code = 0;
      std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
      // A lone surrogate is no character: keep the escape as it stands.
      if (code < 0xD800 || code > 0xDFFF) {
        append_utf8(out, static_cast<char32_t>(code));
        i += kEscapeLength;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
}

base::Expected<std::unique_ptr<XmlPart>> parse_part(std::string text, std::string_view name,
                                                    std::string_view root) {
  auto part = std::make_unique<XmlPart>();
  part->text = std::move(text);
  const pugi::xml_parse_result parsed =
      part->document.load_buffer_inplace(part->text.data(), part->text.size(), kParseOptions);
  if (!parsed) {
    return tl::unexpected<std::string>(fmt::format("malformed XML in {} at byte {}: {}", name,
                                                   parsed.offset, parsed.description()));
  }
  if (!has_local_name(part->document.document_element(), root)) {
    return tl::unexpected<std::string>(fmt::format("{} has no {} element", name, root));
  }
  return part;
}

pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local_name(a.name()) == name) return a;
  }
  return {};
}

std::string element_text(const pugi::xml_node& node) {
  std::string out;
  for_each_text(node, [&](std::string_view value) {
    if (value.find("_x") == std::string_view::npos) {
      out += value;
    } else {
      append_unescaped(out, value);
    }
  });
  return out;
}

}  // namespace cuelark::xlsx::detail
