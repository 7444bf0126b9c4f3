// The used range: gathered cell by cell while a sheet is read, then handed out as rows that
// find their cells without holding the rectangle's empty places.

#include <algorithm>

#include "xlsx/workbook_reading.h"

namespace cuelark::xlsx {
namespace detail {

UsedRange RangeBuilder::finish(std::shared_ptr<const void> texts) {
  if (cells_.empty()) return UsedRange();
  if (!in_order_) put_in_order();
  for (HeldCell& held : cells_) {
    held.row -= top_left_.row;
    held.column -= top_left_.column;
  }
  return UsedRange(
      top_left_.row, top_left_.column, std::size_t{bottom_right_.column} - top_left_.column + 1,
      std::size_t{bottom_right_.row} - top_left_.row + 1, std::move(cells_), std::move(texts));
}

void RangeBuilder::hand_rows(SheetRows& rows) {
  if (!in_order_) put_in_order();
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= cells_.size(); ++i) {
    if (i == cells_.size() || cells_[i].row != cells_[begin].row) {
      rows.row(std::span<const HeldCell>(cells_).subspan(begin, i - begin));
      begin = i;
    }
  }
}

// Stable, so of the cells at one place the sheet's last comes last, and that one stays.
void RangeBuilder::put_in_order() {
  const auto before = [](const HeldCell& a, const HeldCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  const auto same_place = [](const HeldCell& a, const HeldCell& b) {
    return a.row == b.row && a.column == b.column;
  };
  std::stable_sort(cells_.begin(), cells_.end(), before);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (kept > 0 && same_place(cells_[kept - 1], cells_[i])) {
      cells_[kept - 1] = cells_[i];
    } else {
      cells_[kept++] = cells_[i];
    }
  }
  cells_.resize(kept);
}

}  // namespace detail

namespace {
constexpr Cell kNoCell{};
}  // namespace

const Cell& UsedRange::Row::operator[](std::size_t column) const {
  // A row without gaps is its own index, as nearly every Song Book row between its first and
  // last value is.
  if (!cells_.empty() && cells_.front().column + cells_.size() - 1 == cells_.back().column &&
      column >= cells_.front().column && column <= cells_.back().column) {
    return cells_[column - cells_.front().column].cell;
  }
  const auto found = std::lower_bound(
      cells_.begin(), cells_.end(), column,
      [](const HeldCell& held, std::size_t wanted) { return held.column < wanted; });
  return found != cells_.end() && found->column == column ? found->cell : kNoCell;
}

UsedRange::UsedRange(std::uint32_t first_row, std::uint32_t first_column, std::size_t width,
                     std::size_t height, std::vector<HeldCell> cells,
                     std::shared_ptr<const void> texts)
    : first_row_(first_row),
      first_column_(first_column),
      width_(width),
      height_(height),
      cells_(std::move(cells)),
      texts_(std::move(texts)) {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (i == 0 || cells_[i].row != cells_[i - 1].row)
      row_starts_.push_back(static_cast<std::uint32_t>(i));
  }
  if (!cells_.empty()) row_starts_.push_back(static_cast<std::uint32_t>(cells_.size()));
}

UsedRange::Row UsedRange::row(std::size_t index) const {
  const std::size_t count = held_row_count();
  const auto starts_end = row_starts_.begin() + static_cast<std::ptrdiff_t>(count);
  const auto found = std::lower_bound(
      row_starts_.begin(), starts_end, index,
      [&](std::uint32_t start, std::size_t wanted) { return cells_[start].row < wanted; });
  if (found != starts_end && cells_[*found].row == index)
    return held_row(static_cast<std::size_t>(found - row_starts_.begin()));
  return Row(static_cast<std::uint32_t>(index), width_, {});
}

}  // namespace cuelark::xlsx
