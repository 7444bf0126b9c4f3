// The shared strings part: every text a sheet's cells name by number, read once a sheet.

#include <algorithm>

#include "xlsx/workbook_reading.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx::detail {

std::string rich_text(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (has_local_name(child, "t")) {
      text += element_text(child);
    } else if (has_local_name(child, "r")) {
      if (const pugi::xml_node t = child_named(child, "t")) text += element_text(t);
    }
  }
  return text;
}

std::optional<std::string_view> single_text_piece(const pugi::xml_node& node) {
  // Nearly every string is `<si><t>text</t></si>`, the text held by the <t> itself.
  if (const pugi::xml_node t = node.first_child(); t && !t.next_sibling() && !t.first_child() &&
                                                   t.type() == pugi::node_element &&
                                                   has_local_name(t, "t")) {
    const std::string_view text = t.value();
    if (text.find("_x") == std::string_view::npos) return text;
    return std::nullopt;
  }
  std::string_view piece;
  int pieces = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    pugi::xml_node t;
    if (has_local_name(child, "t")) {
      t = child;
    } else if (has_local_name(child, "r")) {
      t = child_named(child, "t");
    }
    if (!t) continue;
    for_each_text(t, [&](std::string_view data) {
      ++pieces;
      piece = data;
    });
  }
  if (pieces > 1 || piece.find("_x") != std::string_view::npos) return std::nullopt;
  return piece;
}

base::Expected<SharedStrings> read_shared_strings(const ZipPackage& zip, const std::string& name) {
  SharedStrings shared;
  if (name.empty()) return shared;
  auto text = zip.read_optional(name);
  if (!text) return base::fail(std::move(text.error()));
  if (!text->has_value()) return shared;
  auto xml = parse_part(std::move(**text), name, "sst");
  if (!xml) return base::fail(std::move(xml.error()));
  shared.xml = std::move(*xml);
  const pugi::xml_node root = shared.xml->document.document_element();
  if (const auto count = parse_unsigned(attribute_named(root, "uniqueCount").value())) {
    // The count is the file's claim: trusted only as far as the part could hold that many.
    shared.strings.reserve(std::min<std::size_t>(*count, shared.xml->text.size() / 8));
  }
  for_each_child(root, "si", [&](const pugi::xml_node& si) {
    if (const auto piece = single_text_piece(si)) {
      shared.strings.push_back(*piece);
    } else {
      shared.strings.push_back(shared.built.emplace_back(rich_text(si)));
    }
  });
  // The tree is many times the size of the text it points into: gone before the sheet's.
  shared.xml->document.reset();
  return shared;
}

}  // namespace cuelark::xlsx::detail
