// The Song Book as a workbook (XLSX or XLSM): the first sheet, its first valued row as the
// header row, each cell taken as the text the Song Book means by it.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "song_book/song_book_rows.h"

namespace cuelark {
namespace {

// The shortest decimal that reads back as `value`, never with an exponent.
std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest positional form, the smallest subnormal, has a little over 750 digits.
  char buffer[1100];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

std::string saturated_integer_text(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (value < -kTwoTo63) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(value));
}

}  // namespace

std::string cell_text(const xlsx::Cell& cell) {
  switch (cell.kind) {
    case xlsx::CellKind::Integer:
      return std::to_string(cell.integer);
    case xlsx::CellKind::Number:
      if (std::isfinite(cell.number) && std::trunc(cell.number) == cell.number) {
        return saturated_integer_text(cell.number);
      }
      return shortest_decimal(cell.number);
    case xlsx::CellKind::Date:
      return shortest_decimal(cell.number);
    case xlsx::CellKind::Text:
      return std::string(base::trim_white_space(cell.text));
    case xlsx::CellKind::DateTimeText:
      return std::string(cell.text);
    case xlsx::CellKind::Boolean:
      return cell.boolean ? "true" : "false";
    case xlsx::CellKind::Error:
    case xlsx::CellKind::Empty:
      return {};
  }
  return {};
}

namespace detail {

Result<Catalog> read_workbook_catalog(const std::filesystem::path& path, bool* song_id_header) {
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
  if (song_id_header) *song_id_header = rows.has_field("song_id");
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

}  // namespace detail
}  // namespace cuelark
