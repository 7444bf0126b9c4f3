#pragma once
// The streamed walk of a sheet against the tree walk it replaced, for the reader's tests and
// its fuzz target: both must give the same range, or the same text of what went wrong.

#include <cstring>
#include <string>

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

// The first difference between the two walks of every sheet of `package`; empty when they
// agree (or the package does not open, which neither walk reaches).
inline std::string walks_differ(const std::string& package) {
  auto zip = ZipPackage::open_bytes(package);
  if (!zip) return {};
  auto index = read_index(*zip);
  if (!index) return {};
  for (const std::string& part : index->sheet_parts) {
    if (part.empty()) continue;
    auto streamed = read_sheet_part(*zip, *index, part, Walk::Streamed);
    auto tree = read_sheet_part(*zip, *index, part, Walk::Tree);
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
