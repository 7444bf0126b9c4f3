// The used range a sheet's valued cells make: where it starts and ends, whatever order the
// cells come in, whatever the sheet claims, however far apart they lie, and its limit.

#include "cuelark/core/xlsx/workbook_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cuelark/testing/workbook_fixture.h"
#include "xlsx/tests/sheet_reading.h"

namespace cuelark::xlsx {
namespace {

using testing::workbook_parts;
using testing::worksheet_xml;

TEST(WorkbookReader, UsedRangeComesFromValuedCellsOnly) {
  // The dimension claims A1:Z99 and styled cells lie outside the values: neither counts.
  const std::string sheet = R"(<?xml version="1.0"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:Z99"/>
<sheetData>
  <row r="2"><c r="A2" s="1"/><c r="K2" s="1"/></row>
  <row r="4"><c r="C4" t="inlineStr"><is><t>Song ID</t></is></c><c r="E4" t="inlineStr"><is><t>Title</t></is></c></row>
  <row r="6"><c r="D6"><v>1</v></c></row>
  <row r="9"><c r="B9" s="1"/></row>
</sheetData></worksheet>)";
  const UsedRange range = read_first_sheet(workbook_parts({{"S", sheet}}));
  EXPECT_EQ(range.first_row(), 3u);
  EXPECT_EQ(range.first_column(), 2u);
  ASSERT_EQ(range.height(), 3u);  // rows 4 to 6, row 5 an empty gap
  ASSERT_EQ(range.width(), 3u);   // columns C to E
  EXPECT_EQ(range.row(0)[0].text, "Song ID");
  EXPECT_EQ(range.row(0)[1].kind, CellKind::Empty);
  EXPECT_EQ(range.row(0)[2].text, "Title");
  EXPECT_EQ(range.row(1)[0].kind, CellKind::Empty);
  EXPECT_EQ(range.row(2)[1].integer, 1);
}

TEST(WorkbookReader, RowsAndCellsWithoutReferencesFollowTheOneBefore) {
  const std::string sheet =
      worksheet_xml(R"(<row><c><v>1</v></c><c><v>2</v></c></row>)"
                    R"(<row r="3"><c r="B3"><v>3</v></c><c><v>4</v></c></row>)"
                    R"(<row><c><v>5</v></c></row>)");
  const UsedRange range = read_first_sheet(workbook_parts({{"S", sheet}}));
  ASSERT_EQ(range.height(), 4u);
  ASSERT_EQ(range.width(), 3u);
  EXPECT_EQ(range.row(0)[0].integer, 1);
  EXPECT_EQ(range.row(0)[1].integer, 2);
  EXPECT_EQ(range.row(1)[0].kind, CellKind::Empty);
  EXPECT_EQ(range.row(2)[1].integer, 3);
  EXPECT_EQ(range.row(2)[2].integer, 4);
  EXPECT_EQ(range.row(3)[0].integer, 5);
}

TEST(WorkbookReader, RowsAndCellsOutOfOrderLandWhereTheyBelong) {
  // Row 3 before row 2, row 2 twice, a cell left of the others, one position written twice.
  const std::string sheet =
      worksheet_xml(R"(<row r="3"><c r="C3"><v>33</v></c><c r="B3"><v>32</v></c></row>)"
                    R"(<row r="2"><c r="D2"><v>24</v></c></row>)"
                    R"(<row r="5"/>)"
                    R"(<row r="2"><c r="A2"><v>21</v></c><c r="D2"><v>99</v></c></row>)");
  const UsedRange range = read_first_sheet(workbook_parts({{"S", sheet}}));
  EXPECT_EQ(range.first_row(), 1u);
  EXPECT_EQ(range.first_column(), 0u);
  ASSERT_EQ(range.height(), 2u);
  ASSERT_EQ(range.width(), 4u);
  ASSERT_EQ(range.row(1).size(), 4u);
  EXPECT_EQ(range.row(0)[0].integer, 21);
  EXPECT_EQ(range.row(0)[1].kind, CellKind::Empty);
  EXPECT_EQ(range.row(0)[3].integer, 99);
  EXPECT_EQ(range.row(1)[0].kind, CellKind::Empty);
  EXPECT_EQ(range.row(1)[1].integer, 32);
  EXPECT_EQ(range.row(1)[2].integer, 33);
  EXPECT_EQ(range.row(1)[3].kind, CellKind::Empty);
}

// The range as text: its corner, then each row's integers ("." for an empty cell).
std::string range_text(const UsedRange& range) {
  std::string text = fmt::format("{},{}:", range.first_row(), range.first_column());
  for (std::size_t r = 0; r < range.height(); ++r) {
    text += ' ';
    const UsedRange::Row row = range.row(r);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      text += cell.kind == CellKind::Empty ? "." : std::to_string(cell.integer);
      text += ' ';
    }
  }
  return text;
}

TEST(WorkbookReader, TheClaimedDimensionNeverChangesTheRange) {
  // Values in B2:D3, row 3 first; the cell at A5 comes last.
  const std::string rows = R"(<row r="3"><c r="C3"><v>33</v></c></row>)"
                           R"(<row r="2"><c r="B2"><v>22</v></c><c r="D2"><v>24</v></c></row>)"
                           R"(<row r="5"><c r="A5"><v>51</v></c></row>)";
  const std::string expected = "1,0: . 22 . 24  . . 33 .  . . . .  51 . . . ";
  const auto sheet = [&](std::string_view dimension) {
    return fmt::format(R"(<?xml version="1.0"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">{}<sheetData>{}</sheetData></worksheet>)",
                       dimension, rows);
  };
  const char* const claims[] = {
      "",                                     // none
      R"(<dimension ref="A2:D5"/>)",          // right
      R"(<dimension ref="A1:F7"/>)",          // larger
      R"(<dimension ref="B2:D3"/>)",          // smaller: A5 lies outside, after others were placed
      R"(<dimension ref="C3"/>)",             // one cell
      R"(<dimension ref="D5:A2"/>)",          // reversed
      R"(<dimension ref="A1:XFD1048576"/>)",  // more cells than the part could describe
      R"(<dimension ref="nonsense"/>)",
  };
  for (const char* claim : claims) {
    SCOPED_TRACE(claim);
    EXPECT_EQ(range_text(read_first_sheet(workbook_parts({{"S", sheet(claim)}}))), expected);
  }
}

TEST(WorkbookReader, ValuesAtTheSheetsFarEdgesAreARangeOfTheirCellsOnly) {
  // A1 to XFD1048576 is seventeen billion positions; the range holds the four values, the last
  // corner written first, so the cells are put in order too.
  const std::string sheet = worksheet_xml(
      R"(<row r="1048576"><c r="XFD1048576"><v>4</v></c><c r="A1048576"><v>3</v></c></row>)"
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" s="1"/><c r="XFD1"><v>2</v></c></row>)"
      R"(<row r="500"><c r="C500"><v>5</v></c><c r="C500"><v>6</v></c><c r="D500"><v>7</v></c></row>)");
  const UsedRange range = read_first_sheet(workbook_parts({{"S", sheet}}));
  EXPECT_EQ(range.first_row(), 0u);
  EXPECT_EQ(range.first_column(), 0u);
  ASSERT_EQ(range.height(), 1'048'576u);
  ASSERT_EQ(range.width(), 16'384u);
  ASSERT_EQ(range.held_row_count(), 3u);

  std::string held;  // row:column=value of every cell, held row by held row
  for (std::size_t k = 0; k < range.held_row_count(); ++k) {
    const UsedRange::Row row = range.held_row(k);
    EXPECT_EQ(row.size(), 16'384u);
    for (const HeldCell& cell : row.held()) {
      EXPECT_EQ(cell.row, row.index());
      held += fmt::format("{}:{}={} ", cell.row, cell.column, cell.cell.integer);
    }
  }
  EXPECT_EQ(held, "0:0=1 0:16383=2 499:2=6 499:3=7 1048575:0=3 1048575:16383=4 ");

  EXPECT_EQ(range.row(0)[16'383].integer, 2);
  EXPECT_EQ(range.row(0)[1].kind, CellKind::Empty);  // formatting only
  EXPECT_EQ(range.row(499)[2].integer, 6);           // the later of two cells at C500
  EXPECT_EQ(range.row(499)[16'383].kind, CellKind::Empty);
  EXPECT_EQ(range.row(1'048'575)[16'383].integer, 4);
  EXPECT_EQ(range.row(1'048'575)[8'000].kind, CellKind::Empty);
  EXPECT_TRUE(range.row(700'000).held().empty());
  EXPECT_EQ(range.row(700'000)[0].kind, CellKind::Empty);
}

TEST(WorkbookReader, RefusesASheetWithMoreValuedCellsThanTheLimit) {
  // Rows of full width without references: the smallest XML that holds that many values.
  std::string full_row = "<row>";
  for (std::uint32_t c = 0; c < 16'384; ++c) full_row += "<c><v>1</v></c>";
  full_row += "</row>";
  std::string rows;
  for (std::size_t r = 0; r < kMaxRangeCells / 16'384; ++r) rows += full_row;
  // Formatted cells hold no value: at the limit, a sheet of them still reads.
  const std::string at_limit = rows + R"(<row><c s="1"/><c s="1"/></row>)";
  EXPECT_EQ(read_error(workbook_parts({{"S", worksheet_xml(at_limit)}})), "(read)");
  const std::string error =
      read_error(workbook_parts({{"S", worksheet_xml(rows + "<row><c><v>1</v></c></row>")}}));
  EXPECT_EQ(error,
            fmt::format("xl/worksheets/sheet1.xml holds more than {} cells", kMaxRangeCells));
}

TEST(WorkbookReader, SheetWithoutValuesHasNoRows) {
  const UsedRange range = read_first_sheet(
      workbook_parts({{"S", worksheet_xml(R"(<row r="1"><c r="A1" s="2"/></row>)")}}));
  EXPECT_TRUE(range.empty());
}

}  // namespace
}  // namespace cuelark::xlsx
