// The package's index: which part is the workbook, which parts are its sheets (by the
// relationships that name them) and where its shared strings and styles are.

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "xlsx/workbook_reading.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx::detail {
namespace {

// ---- Package paths -------------------------------------------------------------------

std::string folder_of(std::string_view part) {
  // The trailing slash is kept so that a name can be appended directly: "xl/workbook.xml" gives
  // "xl/". A part at the root gives an empty folder.
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string relationships_part_of(std::string_view part) {
  const std::string folder = folder_of(part);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty source part gives
  // "_rels/.rels", the package's own relationships.
  return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// A relationship target, relative to the source part's folder or absolute from the package
// root, as a part name with "." and ".." settled.
std::string resolve_target(std::string_view source_folder, std::string_view target) {
  // A leading slash means the target starts from the package root, so the slash is dropped instead
  // of joining the target to the folder.
  const std::string joined = target.starts_with('/')
                                 ? std::string(target.substr(1))
                                 : std::string(source_folder) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty segments from doubled slashes and "." vanish. A ".." drops the segment before it and
    // is ignored at the root, so the result never climbs above the package. For example, folder
    // "xl/" with target "../docProps/app.xml" gives "docProps/app.xml".
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  // The segments are rejoined with single slashes and no leading slash.
  std::string part;
  for (const std::string_view segment : segments) {
    if (!part.empty()) part += '/';
    part += segment;
  }
  return part;
}

// ---- Relationships -------------------------------------------------------------------

struct Relationship {
  std::string id;
  std::string type;
  std::string part;  // the resolved target
};

// With `required` false, a missing .rels part gives an empty list; with it true, the absence is an
// error. Read and parse failures are passed on unchanged.
base::Expected<std::vector<Relationship>> read_relationships(const ZipPackage& zip,
                                                             std::string_view source_part,
                                                             bool required) {
  const std::string name = relationships_part_of(source_part);
  auto text = zip.read_optional(name);
  if (!text) return base::fail(std::move(text.error()));
  if (!text->has_value()) {
    if (required) return base::fail(fmt::format("the package has no part {}", name));
    return std::vector<Relationship>();
  }
  auto xml = parse_part(std::move(**text), name, "Relationships");
  if (!xml) return base::fail(std::move(xml.error()));

  const std::string folder = folder_of(source_part);
  std::vector<Relationship> relationships;
  for_each_child(
      (*xml)->document.document_element(), "Relationship", [&](const pugi::xml_node& node) {
        // External targets are left out, so they are never resolved as part names.
        if (std::string_view(attribute_named(node, "TargetMode").value()) == "External") {
          return;
        }
        relationships.push_back({attribute_named(node, "Id").value(),
                                 attribute_named(node, "Type").value(),
                                 resolve_target(folder, attribute_named(node, "Target").value())});
      });
  return relationships;
}

const Relationship* find_by_type(const std::vector<Relationship>& relationships,
                                 std::string_view type_suffix) {
  for (const Relationship& r : relationships) {
    // A match on the ending of the type accepts any namespace text before it. The first match in
    // file order wins.
    if (base::ends_with(r.type, type_suffix)) return &r;
  }
  return nullptr;
}

const Relationship* find_by_id(const std::vector<Relationship>& relationships,
                               std::string_view id) {
  // A linear search; the result is null when no relationship has that id.
  for (const Relationship& r : relationships) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// The part a workbook-level relationship of this type names, else the usual part beside
// the workbook.
std::string related_part(const std::vector<Relationship>& relationships, std::string_view type,
                         const std::string& workbook_folder, std::string_view usual_name) {
  // For example, with no "/styles" relationship and folder "xl/", the result is "xl/styles.xml".
  if (const Relationship* r = find_by_type(relationships, type)) return r->part;
  return workbook_folder + std::string(usual_name);
}

}  // namespace

base::Expected<PackageIndex> read_index(const ZipPackage& zip) {
  // The package's own relationships name the workbook part; most packages call it so.
  auto root = read_relationships(zip, "", false);
  if (!root) return base::fail(std::move(root.error()));
  // When the root .rels part is missing or has no officeDocument relationship, "xl/workbook.xml"
  // is tried instead.
  const Relationship* document = find_by_type(*root, "/officeDocument");
  const std::string workbook_part = document != nullptr ? document->part : "xl/workbook.xml";

  auto text = zip.read(workbook_part);
  if (!text) return base::fail(std::move(text.error()));
  auto workbook = parse_part(std::move(*text), workbook_part, "workbook");
  if (!workbook) return base::fail(std::move(workbook.error()));
  // Unlike the root's, the workbook's relationships are required, because its sheets are found
  // only through them.
  auto relationships = read_relationships(zip, workbook_part, true);
  if (!relationships) return base::fail(std::move(relationships.error()));

  PackageIndex index;
  const std::string folder = folder_of(workbook_part);
  index.relationships_part = relationships_part_of(workbook_part);
  index.shared_strings_part =
      related_part(*relationships, "/sharedStrings", folder, "sharedStrings.xml");
  index.styles_part = related_part(*relationships, "/styles", folder, "styles.xml");

  const pugi::xml_node sheets = child_named((*workbook)->document.document_element(), "sheets");
  for_each_child(sheets, "sheet", [&](const pugi::xml_node& sheet) {
    // A sheet whose id names no relationship still gets its name, paired with an empty part name.
    // This keeps sheet_names and sheet_parts the same length and in document order.
    const Relationship* target = find_by_id(*relationships, attribute_named(sheet, "id").value());
    index.sheet_names.emplace_back(attribute_named(sheet, "name").value());
    index.sheet_parts.push_back(target != nullptr ? target->part : std::string());
  });
  return index;
}

}  // namespace cuelark::xlsx::detail
