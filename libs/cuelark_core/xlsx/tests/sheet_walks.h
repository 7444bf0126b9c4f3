#pragma once
// The streamed walk of a sheet against the tree walk it replaced, for the reader's tests and
// its fuzz target: both must give the same range, or the same text of what went wrong.

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cuelark/core/xlsx/workbook_reader.h"
#include "xlsx/workbook_reading.h"
#include "xlsx/zip_package.h"

namespace cuelark::xlsx::detail {

inline std::string describe(const Cell& cell) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &cell.number, sizeof bits);  // NaN and -0 compared as they are held
  return fmt::format("kind {} boolean {} text \"{}\" number {:016x} integer {}",
                     static_cast<int>(cell.kind), cell.boolean, cell.text, bits, cell.integer);
}

// The rows a reading hands out, each cell described at its place in the sheet.
class DescribedRows final : public SheetRows {
 public:
  void row(std::span<const HeldCell> cells) override {
    for (const HeldCell& held : cells)
      lines.push_back(fmt::format("{},{} {}", held.row, held.column, describe(held.cell)));
    lines.push_back("end of row");
  }
  void restart() override { lines.clear(); }

  std::vector<std::string> lines;
};

// The same of a range's held rows.
inline std::vector<std::string> described_rows(const UsedRange& range) {
  DescribedRows described;
  std::vector<HeldCell> cells;
  for (std::size_t k = 0; k < range.held_row_count(); ++k) {
    cells.clear();
    for (HeldCell held : range.held_row(k).held()) {
      held.row += range.first_row();
      held.column += range.first_column();
      cells.push_back(held);
    }
    described.row(cells);
  }
  return described.lines;
}

// The first difference between the two walks of every sheet of `package`, and between the
// rows the streamed walk hands out as they come and the tree's range; empty when they agree (or the
// package does not open, which neither walk reaches).
inline std::string walks_differ(const std::string& package) {
  auto zip = ZipPackage::open_bytes(package);
  if (!zip) return {};
  auto index = read_index(*zip);
  if (!index) return {};
  for (const std::string& part : index->sheet_parts) {
    if (part.empty()) continue;
    auto streamed = read_sheet_part(*zip, *index, part, Walk::Streamed);
    auto tree = read_sheet_part(*zip, *index, part, Walk::Tree);
    DescribedRows handed;
    auto rows = read_sheet_rows_part(*zip, *index, part, Walk::Streamed, handed);
    const std::string rows_read = rows ? "(read)" : rows.error();
    const std::string tree_read = tree ? "(read)" : tree.error();
    if (rows_read != tree_read)
      return fmt::format("{}: the handed rows give {}, the tree {}", part, rows_read, tree_read);
    if (tree && handed.lines != described_rows(*tree))
      return fmt::format("{}: the handed rows differ from the tree's range", part);
    if (!streamed || !tree) {
      const std::string a = streamed ? "(read)" : streamed.error();
      const std::string b = tree ? "(read)" : tree.error();
      if (a != b) return fmt::format("{}: streamed gives {}, the tree {}", part, a, b);
      continue;
    }
    if (streamed->first_row() != tree->first_row() ||
        streamed->first_column() != tree->first_column() || streamed->width() != tree->width() ||
        streamed->height() != tree->height() ||
        streamed->held_row_count() != tree->held_row_count())
      return fmt::format("{}: the ranges differ in place or size", part);
    for (std::size_t k = 0; k < tree->held_row_count(); ++k) {
      const auto a = streamed->held_row(k).held();
      const auto b = tree->held_row(k).held();
      if (a.size() != b.size()) return fmt::format("{}: held row {} differs in size", part, k);
      for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string da = describe(a[i].cell);
        const std::string db = describe(b[i].cell);
        if (a[i].row != b[i].row || a[i].column != b[i].column || da != db) {
          return fmt::format("{}: cell {},{} streamed {} ({},{}), the tree {}", part, b[i].row,
                             b[i].column, da, a[i].row, a[i].column, db);
        }
      }
    }
  }
  return {};
}

}  // namespace cuelark::xlsx::detail
