#pragma once
// A1-style cell references, 0-based, within a sheet's limits (A1 to XFD1048576).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cuelark::xlsx::detail {

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

struct CellPosition {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

// "C4" gives row 3, column 2; anything else, or a position outside the sheet, gives nothing.
std::optional<CellPosition> parse_cell_reference(std::string_view text);

// The same for a cell of the row numbered `row_number` (its `r` text, 0-based `row`, or
// empty when it has none): the digits of most references repeat that text and are not
// read again.
std::optional<CellPosition> parse_cell_reference_in_row(std::string_view text,
                                                        std::string_view row_number,
                                                        std::uint32_t row);

// A 1-based row number such as the `r` of a row; nothing when outside the sheet.
std::optional<std::uint32_t> parse_row_number(std::string_view text);

std::string format_cell_reference(CellPosition position);

}  // namespace cuelark::xlsx::detail
