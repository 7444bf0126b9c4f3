// The Song Book as a workbook (XLSX or XLSM): the first sheet, its first valued row as the
// header row, each cell taken as the text the Song Book means by it.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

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
namespace {

// The Song Book's rows as the sheet hands them: the first is the header row, every other one
// becomes an entry at once, so no row is held beyond its own. The first failure of a row is
// kept for when the whole sheet has read well: a fault of the sheet is told before it.
class CatalogFromRows final : public xlsx::SheetRows {
 public:
  void row(std::span<const xlsx::HeldCell> cells) override {
    if (!rows_) {
      std::vector<CatalogRows::HeaderAt> headers;
      headers.reserve(cells.size());
      for (const xlsx::HeldCell& held : cells)
        headers.push_back({held.column, cell_text(held.cell)});
      rows_.emplace(headers);
      return;
    }
    if (failure_) return;
    // Every column asked of a row is a header's, and so inside the range.
    auto added = rows_->add(std::numeric_limits<std::size_t>::max(), [&](std::size_t column) {
      const auto found = std::lower_bound(
          cells.begin(), cells.end(), column,
          [](const xlsx::HeldCell& held, std::size_t wanted) { return held.column < wanted; });
      return found != cells.end() && found->column == column ? cell_text(found->cell)
                                                             : std::string();
    });
    if (!added) failure_ = std::move(added.error());
  }

  void restart() override {
    rows_.reset();
    failure_.reset();
  }

  std::optional<CatalogRows>& rows() { return rows_; }
  std::optional<CoreError>& failure() { return failure_; }

 private:
  std::optional<CatalogRows> rows_;
  std::optional<CoreError> failure_;
};

}  // namespace

Result<Catalog> read_workbook_catalog(const std::filesystem::path& path, bool* song_id_header) {
  auto workbook = xlsx::Workbook::open(path);
  if (!workbook) {
    return fail(CoreError::io(
        fmt::format("Cannot open Excel {}: {}", base::path_text(path), workbook.error())));
  }
  // The first sheet by position, whatever it is called and whether or not it is hidden.
  if (workbook->sheet_names().empty()) return fail(CoreError::internal("Excel has no worksheets"));
  CatalogFromRows catalog;
  if (auto read = workbook->read_sheet_rows(workbook->sheet_names().front(), catalog); !read)
    return fail(CoreError::io(fmt::format("Cannot read worksheet: {}", read.error())));
  // The header row is the range's top row, which always holds a value.
  if (!catalog.rows()) return fail(CoreError::internal("Excel header row is empty"));
  if (song_id_header) *song_id_header = catalog.rows()->has_field("song_id");
  if (catalog.failure()) return fail(std::move(*catalog.failure()));
  return catalog.rows()->take();
}

}  // namespace detail
}  // namespace cuelark
