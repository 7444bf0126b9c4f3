// The Song Book as a workbook (XLSX or XLSM): the first sheet, its first valued row as the
// header row.

#include <span>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/workbook_reader.h"
#include "song_book_rows.h"

namespace cuelark::detail {

Result<Catalog> read_workbook_catalog(const std::filesystem::path& path) {
  auto workbook = xlsx::Workbook::open(path);
  if (!workbook) {
    return fail(CoreError::io(
        fmt::format("Cannot open Excel {}: {}", base::path_text(path), workbook.error())));
  }
  // The first sheet by position, whatever it is called and whether or not it is hidden.
  if (workbook->sheet_names().empty()) return fail(CoreError::internal("Excel has no worksheets"));
  auto range = workbook->read_sheet(workbook->sheet_names().front());
  if (!range) return fail(CoreError::io(fmt::format("Cannot read worksheet: {}", range.error())));
  if (range->empty()) return fail(CoreError::internal("Excel header row is empty"));

  std::vector<std::string> headers;
  for (const xlsx::Cell& cell : range->row(0)) headers.push_back(cell_text(cell));
  CatalogRows rows(headers);
  rows.reserve(range->height() - 1);
  for (std::size_t r = 1; r < range->height(); ++r) {
    const std::span<const xlsx::Cell> row = range->row(r);
    auto added = rows.add(row.size(), [&](std::size_t column) { return cell_text(row[column]); });
    if (!added) return fail(std::move(added.error()));
  }
  return rows.take();
}

}  // namespace cuelark::detail
