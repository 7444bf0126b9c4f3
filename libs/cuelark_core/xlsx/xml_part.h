#pragma once
// Parsing one package part with pugixml, and finding elements and attributes by their
// local name: writers differ in the namespace prefixes they use ("r:id", "x:row").

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "cuelark/base/expected.h"

namespace cuelark::xlsx::detail {

// A parsed part; the document points into `text`, so the two live together.
struct XmlPart {
  std::string text;
  pugi::xml_document document;
};

// Parses `text` (the part called `name`) and checks that its root element is `root`.
base::Expected<std::unique_ptr<XmlPart>> parse_part(std::string text, std::string_view name,
                                                    std::string_view root);

// Inline: these run for every element and attribute of a sheet.
inline std::string_view local_name(const char* qualified) {
  const char* start = qualified;
  const char* p = qualified;
  for (; *p != '\0'; ++p) {
    if (*p == ':') start = p + 1;
  }
  return {start, static_cast<std::size_t>(p - start)};
}
inline bool has_local_name(const pugi::xml_node& node, std::string_view name) {
  return local_name(node.name()) == name;
}
inline pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && has_local_name(child, name)) return child;
  }
  return {};
}
pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name);

// Calls `visit` for every element child of `node` whose local name is `name`.
template <class Visit>
void for_each_child(const pugi::xml_node& node, std::string_view name, Visit&& visit) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && has_local_name(child, name)) visit(child);
  }
}

// Calls `visit` for every piece of character data directly inside `node`, in order: its own
// value (the first piece, kept in the element itself) and then its text children.
template <class Visit>
void for_each_text(const pugi::xml_node& node, Visit&& visit) {
  if (const char* own = node.value(); *own != '\0') visit(std::string_view(own));
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      visit(std::string_view(child.value()));
    }
  }
}

// `text`, one piece of character data, onto `out` with its `_xHHHH_` escapes undone. An
// escape is undone within one piece only, never across two.
void append_unescaped(std::string& out, std::string_view text);

// The concatenated character data directly inside `node`, `_xHHHH_` escapes undone.
std::string element_text(const pugi::xml_node& node);

}  // namespace cuelark::xlsx::detail
