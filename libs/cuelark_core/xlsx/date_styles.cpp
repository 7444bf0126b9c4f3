// The styles part, as far as the reader needs it: which cell formats show a date, a time or
// a duration, whose cells then hold day counts.

#include <unordered_map>

#include "xlsx/number_format.h"
#include "xlsx/workbook_reading.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx::detail {

base::Expected<std::vector<bool>> read_date_styles(const ZipPackage& zip, const std::string& name) {
  std::vector<bool> date_styles;
  if (name.empty()) return date_styles;
  auto text = zip.read_optional(name);
  if (!text) return base::fail(std::move(text.error()));
  if (!text->has_value()) return date_styles;
  auto xml = parse_part(std::move(**text), name, "styleSheet");
  if (!xml) return base::fail(std::move(xml.error()));
  const pugi::xml_node root = (*xml)->document.document_element();

  // A custom code may also redefine a built-in id.
  std::unordered_map<unsigned, bool> custom;
  for_each_child(child_named(root, "numFmts"), "numFmt", [&](const pugi::xml_node& format) {
    const auto id = parse_unsigned(attribute_named(format, "numFmtId").value());
    if (!id) return;
    custom[*id] = is_date_format_code(attribute_named(format, "formatCode").value());
  });
  for_each_child(child_named(root, "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
    const auto id = parse_unsigned(attribute_named(xf, "numFmtId").value()).value_or(0);
    const auto found = custom.find(id);
    date_styles.push_back(found != custom.end() ? found->second : is_builtin_date_format(id));
  });
  return date_styles;
}

}  // namespace cuelark::xlsx::detail
