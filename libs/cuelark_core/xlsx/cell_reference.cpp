/*
 * Converts between A1-style text and 0-based positions. Letters are read as a base-26 column with
 * no zero digit, and digits as a 1-based row, both checked against the sheet's limits. The in-row
 * parser lets a caller skip re-reading digits that equal the row's own number.
 */
#include "xlsx/cell_reference.h"

#include <charconv>

namespace cuelark::xlsx::detail {

std::optional<std::uint32_t> parse_row_number(std::string_view text) {
  std::uint32_t row = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
  // from_chars takes no sign for an unsigned type, so "+3" and "-3" fail. Trailing characters, 0,
  // and rows past kMaxRows also give nothing.
  if (error != std::errc() || end != text.data() + text.size() || row < 1 || row > kMaxRows) {
    return std::nullopt;
  }
  return row;
}

namespace {

// The column of the letters that start `text` (1-based, 0 when there are none or they name
// no column of a sheet); `i` ends after them.
std::uint32_t column_letters(std::string_view text, std::size_t& i) {
  std::uint32_t column = 0;
  while (i < text.size() &&
         ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
    // Clearing bit 0x20 maps a-z onto A-Z; for example, "ab" gives 1*26+2 = 28. The check right
    // after stops the loop before the value can overflow.
    const char upper = static_cast<char>(text[i] & ~0x20);
    column = column * 26 + static_cast<std::uint32_t>(upper - 'A' + 1);
    if (column > kMaxColumns) return 0;
    ++i;
  }
  return column;
}

}  // namespace

std::optional<CellPosition> parse_cell_reference_in_row(std::string_view text,
                                                        std::string_view row_number,
                                                        std::uint32_t row) {
  std::size_t i = 0;
  const std::uint32_t column = column_letters(text, i);
  if (column == 0) return std::nullopt;
  // For example, "B7" in a row whose text is "7" gives row 6, column 1 without parsing the 7
  // again.
  if (!row_number.empty() && text.substr(i) == row_number) return CellPosition{row, column - 1};
  const auto parsed = parse_row_number(text.substr(i));
  if (!parsed) return std::nullopt;
  return CellPosition{*parsed - 1, column - 1};
}

std::optional<CellPosition> parse_cell_reference(std::string_view text) {
  return parse_cell_reference_in_row(text, {}, 0);
}

std::string format_cell_reference(CellPosition position) {
  std::string letters;
  // Bijective base 26. For column 25, n = 26: (26-1)%26 = 25 gives 'Z', and (26-1)/26 = 0 ends the
  // loop, so the result is "Z1". Column 26 gives "AA".
  for (std::uint32_t n = position.column + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters + std::to_string(position.row + 1);
}

}  // namespace cuelark::xlsx::detail
