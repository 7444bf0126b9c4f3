// The Song Book as a workbook (XLSX or XLSM): the first sheet, its first valued row as the
// header row.

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "song_book/song_book_rows.h"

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

  // The header row is the range's top row, which always holds a value.
  std::vector<std::string> headers(range->width());
  for (const xlsx::HeldCell& held : range->held_row(0).held()) {
    headers[held.column] = cell_text(held.cell);
  }
  CatalogRows rows(headers);
  // Only the rows that hold a value: a row without one has no Song ID and would be skipped,
  // and a stray value far down the sheet must not cost a pass over the empty rows above it.
  rows.reserve(range->held_row_count() - 1);
  for (std::size_t k = 1; k < range->held_row_count(); ++k) {
    const xlsx::UsedRange::Row row = range->held_row(k);
    auto added = rows.add(row.size(), [&](std::size_t column) { return cell_text(row[column]); });
    if (!added) return fail(std::move(added.error()));
  }
  return rows.take();
}

}  // namespace cuelark::detail
