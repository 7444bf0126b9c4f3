// The workbook: opening the package, its sheet list, and reading one sheet from its parts.

#include "cuelark/core/xlsx/workbook_reader.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "xlsx/workbook_reading.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx {
namespace {

// What a range's cells point into.
struct SheetTexts {
  detail::SharedStrings shared_strings;
  std::unique_ptr<detail::XmlPart> sheet;
  std::deque<std::string> built;
};

}  // namespace

struct Workbook::Package {
  detail::ZipPackage zip;
  detail::PackageIndex index;
};

Workbook::Workbook(std::unique_ptr<Package> package) : package_(std::move(package)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

base::Expected<Workbook> Workbook::open(const std::filesystem::path& path) {
  return from_zip(detail::ZipPackage::open_file(path));
}

base::Expected<Workbook> Workbook::open_bytes(std::string bytes) {
  return from_zip(detail::ZipPackage::open_bytes(std::move(bytes)));
}

base::Expected<Workbook> Workbook::from_zip(base::Expected<detail::ZipPackage> zip) {
  if (!zip) return base::fail(std::move(zip.error()));
  auto index = detail::read_index(*zip);
  if (!index) return base::fail(std::move(index.error()));
  return Workbook(std::make_unique<Package>(Package{std::move(*zip), std::move(*index)}));
}

const std::vector<std::string>& Workbook::sheet_names() const {
  return package_->index.sheet_names;
}

base::Expected<UsedRange> Workbook::read_sheet(std::string_view name) const {
  const auto& names = package_->index.sheet_names;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end())
    return base::fail(fmt::format("the workbook has no sheet named \"{}\"", name));
  const std::string& part =
      package_->index.sheet_parts[static_cast<std::size_t>(found - names.begin())];
  if (part.empty()) {
    return base::fail(
        fmt::format("sheet \"{}\" has no part in {}", name, package_->index.relationships_part));
  }

  auto texts = std::make_shared<SheetTexts>();
  auto shared_strings =
      detail::read_shared_strings(package_->zip, package_->index.shared_strings_part);
  if (!shared_strings) return base::fail(std::move(shared_strings.error()));
  texts->shared_strings = std::move(*shared_strings);
  auto date_styles = detail::read_date_styles(package_->zip, package_->index.styles_part);
  if (!date_styles) return base::fail(std::move(date_styles.error()));
  auto text = package_->zip.read(part);
  if (!text) return base::fail(std::move(text.error()));
  auto xml = detail::parse_part(std::move(*text), part, "worksheet");
  if (!xml) return base::fail(std::move(xml.error()));
  texts->sheet = std::move(*xml);

  detail::RangeBuilder range;
  const detail::SheetContext sheet{part, texts->shared_strings.strings, *date_styles, texts->built};
  if (auto read = detail::read_worksheet(*texts->sheet, sheet, range); !read)
    return base::fail(std::move(read.error()));
  // The cells point into the texts alone: the trees go before the range is handed out.
  texts->sheet->document.reset();
  texts->shared_strings.strings = {};
  return range.finish(std::move(texts));
}

}  // namespace cuelark::xlsx
