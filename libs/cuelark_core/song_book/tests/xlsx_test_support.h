#pragma once
// Reading back what the writers wrote: cells through the project's workbook reader, and the
// bold font of a cell from the package's styles (which the reader does not report).

#include <zip.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "cuelark/core/xlsx/workbook_reader.h"

namespace cuelark::testing {

inline std::string cell_ref(std::uint32_t row, std::uint32_t column) {
  std::string letters;
  for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters + std::to_string(row + 1);
}

// A cell read back, with its own copy of the text (a range's cells only view theirs).
struct ReadCell {
  xlsx::CellKind kind = xlsx::CellKind::Empty;
  bool boolean = false;
  std::string text;
  double number = 0;
  std::int64_t integer = 0;
};

// Every cell with a value, by its reference ("A1").
inline std::map<std::string, ReadCell> sheet_cells(const std::filesystem::path& path,
                                                   const std::string& expected_sheet) {
  std::map<std::string, ReadCell> cells;
  auto workbook = xlsx::Workbook::open(path);
  EXPECT_TRUE(workbook.has_value()) << (workbook ? "" : workbook.error());
  if (!workbook) {
    return cells;
  }
  EXPECT_EQ(workbook->sheet_names(), std::vector<std::string>{expected_sheet});
  auto range = workbook->read_sheet(expected_sheet);
  EXPECT_TRUE(range.has_value()) << (range ? "" : range.error());
  if (!range) {
    return cells;
  }
  for (std::size_t k = 0; k < range->held_row_count(); ++k) {
    for (const xlsx::HeldCell& held : range->held_row(k).held()) {
      const xlsx::Cell& cell = held.cell;
      cells[cell_ref(range->first_row() + held.row, range->first_column() + held.column)] =
          ReadCell{cell.kind, cell.boolean, std::string(cell.text), cell.number, cell.integer};
    }
  }
  return cells;
}

inline std::string zip_part(zip_t* archive, const char* name) {
  zip_stat_t stat;
  zip_file_t* file = nullptr;
  std::string bytes;
  if (zip_stat(archive, name, 0, &stat) == 0 && (file = zip_fopen(archive, name, 0)) != nullptr) {
    bytes.resize(stat.size);
    const auto n = zip_fread(file, bytes.data(), stat.size);
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    zip_fclose(file);
  }
  return bytes;
}

// The references of the first sheet's cells whose format has a bold font.
inline std::set<std::string> bold_cells(const std::filesystem::path& path) {
  std::set<std::string> bold;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return bold;
  }
  const std::string styles_xml = zip_part(archive, "xl/styles.xml");
  const std::string sheet_xml = zip_part(archive, "xl/worksheets/sheet1.xml");
  zip_close(archive);

  pugi::xml_document styles;
  pugi::xml_document sheet;
  EXPECT_TRUE(styles.load_buffer(styles_xml.data(), styles_xml.size()));
  EXPECT_TRUE(sheet.load_buffer(sheet_xml.data(), sheet_xml.size()));
  std::set<unsigned> bold_fonts;
  unsigned index = 0;
  for (auto font : styles.child("styleSheet").child("fonts").children("font")) {
    if (font.child("b")) {
      bold_fonts.insert(index);
    }
    ++index;
  }
  std::set<unsigned> bold_formats;
  index = 0;
  for (auto xf : styles.child("styleSheet").child("cellXfs").children("xf")) {
    if (bold_fonts.contains(xf.attribute("fontId").as_uint())) {
      bold_formats.insert(index);
    }
    ++index;
  }
  for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
    for (auto c : row.children("c")) {
      if (bold_formats.contains(c.attribute("s").as_uint())) {
        bold.insert(c.attribute("r").value());
      }
    }
  }
  return bold;
}

}  // namespace cuelark::testing
