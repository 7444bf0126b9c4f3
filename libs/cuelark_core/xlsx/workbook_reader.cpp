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
  // The shared string table, read for this sheet and kept with its range because text cells point
  // into it.
  detail::SharedStringTable shared_strings;
  std::unique_ptr<detail::XmlPart> sheet;  // only when the sheet was read as a tree
  // Texts made while reading cells; a deque, since appending never moves strings that earlier
  // cells already point into.
  std::deque<std::string> built;
};

}  // namespace

namespace detail {

// Reads the shared strings and date styles first, then streams the worksheet. When
// stream_worksheet reports that the part was not read by streaming, it drops the texts built so
// far and parses the whole part as a tree. Either way the range keeps texts alive through its
// type-erased pointer.
base::Expected<UsedRange> read_sheet_part(const ZipPackage& zip, const PackageIndex& index,
                                          const std::string& part, Walk walk) {
  // On the heap and shared, so the references that sheet holds stay valid after texts moves into
  // the finished range.
  auto texts = std::make_shared<SheetTexts>();
  if (auto read =
          read_shared_string_table(zip, index.shared_strings_part, walk, texts->shared_strings);
      !read)
    return base::fail(std::move(read.error()));
  auto date_styles = read_date_styles(zip, index.styles_part);
  if (!date_styles) return base::fail(std::move(date_styles.error()));
  const SheetContext sheet{part, texts->shared_strings, *date_styles, texts->built};

  if (walk == Walk::Streamed) {
    RangeBuilder range;
    auto streamed = stream_worksheet(zip, sheet, range);
    if (!streamed) return base::fail(std::move(streamed.error()));
    if (*streamed == StreamedPart::Read) return range.finish(std::move(texts));
    // Texts built during the abandoned pass are dropped before the tree pass builds its own.
    texts->built.clear();
  }

  auto text = zip.read(part);
  if (!text) return base::fail(std::move(text.error()));
  // Fails when the part is not well-formed or its root is not a worksheet.
  auto xml = parse_part(std::move(*text), part, "worksheet");
  if (!xml) return base::fail(std::move(xml.error()));
  texts->sheet = std::move(*xml);
  RangeBuilder range;
  if (auto read = read_worksheet(*texts->sheet, sheet, range); !read)
    return base::fail(std::move(read.error()));
  // The cells point into the texts alone: the tree goes before the range is handed out.
  texts->sheet->document.reset();
  return range.finish(std::move(texts));
}

// Like read_sheet_part, but hands rows to rows instead of holding a range. When the streamed cells
// arrive in order they go straight to rows; otherwise rows restarts and the sheet is streamed
// again into a RangeBuilder, which sorts the cells and hands them over. A part that cannot be
// streamed is parsed as a tree. texts is local, so it lasts only for this call.
base::Expected<void> read_sheet_rows_part(const ZipPackage& zip, const PackageIndex& index,
                                          const std::string& part, Walk walk, SheetRows& rows) {
  SheetTexts texts;
  if (auto read =
          read_shared_string_table(zip, index.shared_strings_part, walk, texts.shared_strings);
      !read)
    return base::fail(std::move(read.error()));
  auto date_styles = read_date_styles(zip, index.styles_part);
  if (!date_styles) return base::fail(std::move(date_styles.error()));
  const SheetContext sheet{part, texts.shared_strings, *date_styles, texts.built};

  if (walk == Walk::Streamed) {
    RowStreamer streamer(rows, texts.built);
    auto streamed = stream_worksheet(zip, sheet, streamer);
    if (!streamed) return base::fail(std::move(streamed.error()));
    // Only a fully streamed pass in row order can stand; anything else starts rows over.
    if (*streamed == StreamedPart::Read && streamer.in_order()) {
      streamer.finish();
      return {};
    }
    // rows is restarted before any second pass hands the cells again.
    rows.restart();
    texts.built.clear();
    if (*streamed == StreamedPart::Read) {
      // Out of order: read again, holding the cells, so they are handed as the range has them.
      RangeBuilder range;
      auto held = stream_worksheet(zip, sheet, range);
      if (!held) return base::fail(std::move(held.error()));
      if (*held == StreamedPart::Read) {
        range.hand_rows(rows);
        return {};
      }
      // Not streamed: fall through to the tree pass with fresh texts.
      texts.built.clear();
    }
  }

  auto text = zip.read(part);
  if (!text) return base::fail(std::move(text.error()));
  auto xml = parse_part(std::move(*text), part, "worksheet");
  if (!xml) return base::fail(std::move(xml.error()));
  RangeBuilder range;
  if (auto read = read_worksheet(**xml, sheet, range); !read)
    return base::fail(std::move(read.error()));
  // The cells point into the part's text alone.
  (*xml)->document.reset();
  range.hand_rows(rows);
  return {};
}

}  // namespace detail

// The archive and its index, kept together behind one pointer.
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

// An open failure passes through unchanged; otherwise read_index finds the sheet names and parts,
// and a failure there is returned as text too.
base::Expected<Workbook> Workbook::from_zip(base::Expected<detail::ZipPackage> zip) {
  if (!zip) return base::fail(std::move(zip.error()));
  auto index = detail::read_index(*zip);
  if (!index) return base::fail(std::move(index.error()));
  return Workbook(std::make_unique<Package>(Package{std::move(*zip), std::move(*index)}));
}

const std::vector<std::string>& Workbook::sheet_names() const {
  return package_->index.sheet_names;
}

// sheet_names and sheet_parts are parallel, so a name's position finds its part, and the first
// exact match wins if a name repeats. An empty part means the sheet is listed but its relationship
// gave no part.
base::Expected<const std::string*> Workbook::sheet_part(std::string_view name) const {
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

  return &part;
}

// Always asks for a streamed walk; read_sheet_part falls back to the tree by itself.
base::Expected<UsedRange> Workbook::read_sheet(std::string_view name) const {
  auto part = sheet_part(name);
  if (!part) return base::fail(std::move(part.error()));
  return detail::read_sheet_part(package_->zip, package_->index, **part, detail::Walk::Streamed);
}

base::Expected<void> Workbook::read_sheet_rows(std::string_view name, SheetRows& rows) const {
  auto part = sheet_part(name);
  if (!part) return base::fail(std::move(part.error()));
  return detail::read_sheet_rows_part(package_->zip, package_->index, **part,
                                      detail::Walk::Streamed, rows);
}

}  // namespace cuelark::xlsx
