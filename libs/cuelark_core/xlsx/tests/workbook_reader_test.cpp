// The workbook reader on whole packages: every kind of cell typed, sheets found in workbook
// order through their relationships, damaged packages and bad sheets told as texts, and what
// libxlsxwriter wrote read back.

#include "cuelark/core/xlsx/workbook_reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fmt/format.h>

#include "cuelark/testing/temp_dir.h"
#include "cuelark/testing/workbook_fixture.h"
#include "xlsx/tests/sheet_reading.h"

namespace cuelark::xlsx {
namespace {

using testing::Parts;
using testing::shared_strings_xml;
using testing::styles_xml;
using testing::TempDir;
using testing::workbook_parts;
using testing::worksheet_xml;

// Gives the reader's error text, or "(opened)" when the bytes open as a workbook, so a package
// that opens fails every starts_with check below against an expected error.
std::string open_error(const std::string& bytes) {
  auto workbook = Workbook::open_bytes(bytes);
  return workbook ? std::string("(opened)") : workbook.error();
}

// Shared strings 0 to 4 cover a plain entry, rich runs with a phonetic run, preserved spaces, an
// escaped carriage return and CDATA; the five style records map to number formats 0, 14, 164, 165
// and 166, so a cell's s index picks its format.
TEST(WorkbookReader, TypesEveryKindOfCell) {
  const std::string strings = shared_strings_xml(
      R"(<si><t>plain</t></si>)"
      R"(<si><r><t>Rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh sb="0" eb="1"><t>ふり</t></rPh></si>)"
      R"(<si><t xml:space="preserve">  spaced  </t></si>)"
      R"(<si><t>line_x000D_break</t></si>)"
      R"(<si><t>A<![CDATA[&B]]>C</t></si>)");
  // Style 0 is General, 1 a built-in date, 2 a custom date code, 3 a duration, 4 a plain
  // number code that happens to contain quoted letters.
  const std::string styles = styles_xml(
      R"(<numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="[h]:mm"/>)"
      R"(<numFmt numFmtId="166" formatCode="0.00&quot; days&quot;"/>)",
      {0, 14, 164, 165, 166});
  // Row 1 holds texts from every source (shared index, inline string, inline runs, a formula's
  // cached string), row 2 numbers in several spellings, and row 3 booleans, an error, a date given
  // as text, dates chosen by style and a formula with no cached value.
  const std::string sheet = worksheet_xml(
      R"(<row r="1">)"
      R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
      R"(<c r="D1" t="inlineStr"><is><t>inline</t></is></c>)"
      R"(<c r="E1" t="inlineStr"><is><r><t>in</t></r><r><t>runs</t></r><rPh><t>x</t></rPh></is></c>)"
      R"(<c r="F1" t="str"><f>A1&amp;"!"</f><v>plain!</v></c><c r="G1" t="s"><v>3</v></c>)"
      R"(<c r="H1" t="s"><v>4</v></c></row>)"
      R"(<row r="2"><c r="A2"><v>3</v></c><c r="B2"><v>120.5</v></c><c r="C2"><v>-7</v></c>)"
      R"(<c r="D2"><v>1E3</v></c><c r="E2"><v>12345678901234567890</v></c>)"
      R"(<c r="F2" s="4"><v>2.5</v></c></row>)"
      R"(<row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3" t="b"><v>0</v></c>)"
      R"(<c r="C3" t="e"><v>#N/A</v></c><c r="D3" t="d"><v>2024-05-01T20:30:00</v></c>)"
      R"(<c r="E3" s="1"><v>45000</v></c><c r="F3" s="2"><v>45000.25</v></c>)"
      R"(<c r="G3" s="3"><v>1.5</v></c><c r="H3"><f>NOW()</f></c></row>)");
  // Height 3 comes from rows 1 to 3, and width 8 from columns A to H, which row 1 reaches.
  const UsedRange range = read_first_sheet(workbook_parts({{"Sheet1", sheet}}, strings, styles));
  ASSERT_EQ(range.height(), 3u);
  ASSERT_EQ(range.width(), 8u);
  // H3 holds only NOW() with no v element, so there is nothing to type and it reads as Empty.
  EXPECT_EQ(range.row(2)[7].kind, CellKind::Empty);  // a formula without a result

  // Every field is compared for every cell, so fields that do not belong to the kind must stay at
  // zero, empty or false.
  struct Case {
    int row, column;
    CellKind kind;
    std::string text;
    double number;
    std::int64_t integer;
    bool boolean;
  };
  // Whole spellings such as "3" and "-7" read as Integer, but "1E3" stays Number 1000, and
  // 12345678901234567890 stays Number because it is above the int64 maximum of
  // 9223372036854775807; style 4's quoted " days" does not make F2 a date while styles 1 to 3 do,
  // the duration included, and t="d" keeps its text as DateTimeText.
  const Case cases[] = {
      {0, 0, CellKind::Text, "plain", 0, 0, false},
      {0, 1, CellKind::Text, "Rich text", 0, 0, false},
      {0, 2, CellKind::Text, "  spaced  ", 0, 0, false},
      {0, 3, CellKind::Text, "inline", 0, 0, false},
      {0, 4, CellKind::Text, "inruns", 0, 0, false},
      {0, 5, CellKind::Text, "plain!", 0, 0, false},
      {0, 6, CellKind::Text, "line\rbreak", 0, 0, false},
      {0, 7, CellKind::Text, "A&BC", 0, 0, false},
      {1, 0, CellKind::Integer, "", 0, 3, false},
      {1, 1, CellKind::Number, "", 120.5, 0, false},
      {1, 2, CellKind::Integer, "", 0, -7, false},
      {1, 3, CellKind::Number, "", 1000, 0, false},
      {1, 4, CellKind::Number, "", 12345678901234567890.0, 0, false},
      {1, 5, CellKind::Number, "", 2.5, 0, false},
      {2, 0, CellKind::Boolean, "", 0, 0, true},
      {2, 1, CellKind::Boolean, "", 0, 0, false},
      {2, 2, CellKind::Error, "#N/A", 0, 0, false},
      {2, 3, CellKind::DateTimeText, "2024-05-01T20:30:00", 0, 0, false},
      {2, 4, CellKind::Date, "", 45000, 0, false},
      {2, 5, CellKind::Date, "", 45000.25, 0, false},
      {2, 6, CellKind::Date, "", 1.5, 0, false},
  };
  for (const Case& c : cases) {
    // The trace names the zero-based row and column, so a failing case points at its cell.
    SCOPED_TRACE(fmt::format("row {} column {}", c.row, c.column));
    const Cell& cell = range.row(c.row)[c.column];
    EXPECT_EQ(cell.kind, c.kind);
    EXPECT_EQ(cell.text, c.text);
    // Exact comparison holds because the expected and the parsed values come from the same decimal
    // spellings, each rounding to the same double.
    EXPECT_EQ(cell.number, c.number);
    EXPECT_EQ(cell.integer, c.integer);
    EXPECT_EQ(cell.boolean, c.boolean);
  }
}

// The workbook part is found through _rels/.rels by an absolute target, the sheets are listed in a
// prefixed namespace with a hidden sheet of higher sheetId first, and one target climbs through
// ".." relative to xl/; the reader must follow each relationship rather than assume the usual
// paths.
TEST(WorkbookReader, SheetsInWorkbookOrderWhateverPrefixesAndTargets) {
  // Other writers use other prefixes, absolute targets and a workbook part of another name;
  // the relationships say where everything is.
  const Parts parts = {
      {"_rels/.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/book.xml"/></Relationships>)"},
      {"xl/book.xml",
       R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<x:sheets><x:sheet name="Zeta" sheetId="7" state="hidden" rel:id="s2"/><x:sheet name="Alpha" sheetId="1" rel:id="s1"/></x:sheets></x:workbook>)"},
      {"xl/_rels/book.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="s1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/a.xml"/>)"
       R"(<Relationship Id="s2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="./sheets/../worksheets/z.xml"/></Relationships>)"},
      {"xl/worksheets/a.xml",
       R"(<x:worksheet xmlns:x="m"><x:sheetData><x:row><x:c t="inlineStr"><x:is><x:t>A</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)"},
      {"xl/worksheets/z.xml",
       worksheet_xml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Z</t></is></c></row>)")},
  };
  // zip_parts packs the parts into archive bytes in memory, so no file is involved.
  auto workbook = Workbook::open_bytes(testing::zip_parts(parts));
  ASSERT_TRUE(workbook) << workbook.error();
  // The order follows the sheets element, not sheetId, and the hidden sheet is listed like any
  // other.
  EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Zeta", "Alpha"}));
  auto zeta = workbook->read_sheet("Zeta");
  ASSERT_TRUE(zeta) << zeta.error();
  // Z's part is reached by resolving "./sheets/../worksheets/z.xml" against xl/, giving
  // xl/worksheets/z.xml.
  EXPECT_EQ(zeta->row(0)[0].text, "Z");
  auto alpha = workbook->read_sheet("Alpha");
  ASSERT_TRUE(alpha) << alpha.error();
  // a.xml binds its own prefix to a different namespace and has no r attributes, yet its first
  // cell still lands at the first row and column.
  EXPECT_EQ(alpha->row(0)[0].text, "A");
  // A name not in the list fails rather than giving an empty range.
  EXPECT_FALSE(workbook->read_sheet("Missing"));
}

// The extension is .xlsm and the package carries an extra binary part; neither stops the sheet
// from being found and read.
TEST(WorkbookReader, ReadsAnXlsmFileFromDisk) {
  TempDir dir;
  Parts parts =
      workbook_parts({{"Macro Book", worksheet_xml(R"(<row r="1"><c r="A1"><v>9</v></c></row>)")}});
  // Arbitrary bytes under the macro part's name; the reader only has to leave this part alone.
  parts.emplace_back("xl/vbaProject.bin", std::string("\xD0\xCF\x11\xE0 not really VBA"));
  testing::write_zip(dir / "Book.xlsm", parts);
  auto workbook = Workbook::open(dir / "Book.xlsm");
  ASSERT_TRUE(workbook) << workbook.error();
  ASSERT_EQ(workbook->sheet_names(), std::vector<std::string>{"Macro Book"});
  auto range = workbook->read_sheet("Macro Book");
  ASSERT_TRUE(range) << range.error();
  // A v of 9 with no type reads as an integer.
  EXPECT_EQ(range->row(0)[0].integer, 9);
}

// Damage at each stage of opening must come back as an error text: the archive itself, the
// workbook part, its relationships and the XML inside them.
TEST(WorkbookReader, DamagedPackagesGiveTextsNotCrashes) {
  // good is a valid package; its first half is used below as a truncated archive.
  const std::string good = testing::zip_parts(
      workbook_parts({{"S", worksheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")}}));
  Parts no_rels = workbook_parts({{"S", worksheet_xml("")}});
  std::erase_if(no_rels,
                [](const auto& part) { return part.first == "xl/_rels/workbook.xml.rels"; });
  Parts no_workbook = workbook_parts({{"S", worksheet_xml("")}});
  std::erase_if(no_workbook, [](const auto& part) { return part.first == "xl/workbook.xml"; });
  // With no sheets, the last part workbook_parts returns is the workbook relationships part, as
  // the expected message below shows, and it gets unterminated XML.
  Parts bad_workbook = workbook_parts({});
  bad_workbook.back().second = "<Relationships><oops";

  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;
  };
  // The empty input is not refused as a non-archive: it opens as a package without parts, so the
  // first part looked for is the one reported missing.
  const Case cases[] = {
      {"plain text", "Song ID,Title\n", "Not a zip archive"},
      {"empty file", "", "the package has no part xl/workbook.xml"},
      {"truncated", good.substr(0, good.size() / 2), "Not a zip archive"},
      {"no relationships", testing::zip_parts(no_rels),
       "the package has no part xl/_rels/workbook.xml.rels"},
      {"no workbook", testing::zip_parts(no_workbook), "the package has no part xl/workbook.xml"},
      {"malformed relationships", testing::zip_parts(bad_workbook),
       "malformed XML in xl/_rels/workbook.xml.rels at byte 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the start of each text is fixed, which leaves later detail free; open_error runs a
    // second time just to print the text on failure.
    EXPECT_TRUE(open_error(c.bytes).starts_with(c.expected)) << open_error(c.bytes);
  }
  // For a file that does not exist, the error is the system's text alone, with no path in front.
  auto missing = Workbook::open(TempDir() / "none.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// Each sheet is the only one in its workbook, so its part is always xl/worksheets/sheet1.xml,
// which every expected text names.
TEST(WorkbookReader, BadSheetContentGivesTexts) {
  struct Case {
    std::string name;
    std::string sheet;
    std::string expected;
  };
  // The malformed case lacks </c>; "<chartsheet/>" parses but has the wrong root; the workbook has
  // no shared string table at all, so index 0 is out of range; "12abc" has trailing letters; XFE
  // is one column past XFD, the last; the last case reaches the sheet's far corner and then puts
  // an out-of-order row with a bad value after it, and that bad value must still be what is
  // reported.
  const Case cases[] = {
      {"malformed", worksheet_xml("<row><c><v>1</v></row>"),
       "malformed XML in xl/worksheets/sheet1.xml at byte"},
      {"not a worksheet", "<chartsheet/>", "xl/worksheets/sheet1.xml has no worksheet element"},
      {"shared string without table", worksheet_xml(R"(<row><c r="B2" t="s"><v>0</v></c></row>)"),
       R"(cell B2 of xl/worksheets/sheet1.xml names shared string "0", but the workbook has 0)"},
      {"not a number", worksheet_xml(R"(<row><c r="A1"><v>12abc</v></c></row>)"),
       R"(cell A1 of xl/worksheets/sheet1.xml holds "12abc", which is not a number)"},
      {"bad reference", worksheet_xml(R"(<row><c r="XFE1"><v>1</v></c></row>)"),
       R"(xl/worksheets/sheet1.xml has a cell at "XFE1")"},
      {"far corner, a bad cell after it",
       worksheet_xml(
           R"(<row r="2"><c r="B2"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)"
           R"(<row r="3"><c r="C3"><v>x</v></c></row>)"),
       R"(cell C3 of xl/worksheets/sheet1.xml holds "x", which is not a number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = read_error(workbook_parts({{"S", c.sheet}}));
    // starts_with, since the malformed case's byte offset depends on the parser.
    EXPECT_TRUE(error.starts_with(c.expected)) << error;
  }
}

// kMaxPartBytes + 1 spaces inside the sheet element compress to little, yet once inflated the part
// is over the limit, and the read must stop with exactly this text.
TEST(WorkbookReader, RefusesAPartThatInflatesPastTheLimit) {
  // A few hundred kilobytes of package that would inflate beyond the limit.
  std::string rows = worksheet_xml(std::string(kMaxPartBytes + 1, ' '));
  const std::string error = read_error(workbook_parts({{"S", std::move(rows)}}));
  EXPECT_EQ(
      error,
      fmt::format("xl/worksheets/sheet1.xml inflates to more than {} bytes, the limit for one part",
                  kMaxPartBytes));
}

// libxlsxwriter writes a real file with two sheets, with bold headers, strings, a number, a
// boolean and a formatted date on the first, and the reader must read that file back.
TEST(WorkbookReader, ReadsBackWhatLibxlsxwriterWrote) {
  TempDir dir;
  const std::string path = (dir / "Written.xlsx").string();
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* first = workbook_add_worksheet(book, "Song Book");
  workbook_add_worksheet(book, "Other");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  worksheet_write_string(first, 0, 0, "Song ID", bold);
  worksheet_write_string(first, 0, 1, "Title", bold);
  worksheet_write_string(first, 1, 0, "T001", nullptr);
  worksheet_write_string(first, 1, 1, "Night Drive", nullptr);
  worksheet_write_number(first, 2, 0, 3, nullptr);
  worksheet_write_number(first, 2, 1, 120.5, nullptr);
  worksheet_write_boolean(first, 3, 0, 1, nullptr);
  // The fields are year, month and day, then hour, minute and second, all zero here.
  lxw_datetime when = {2024, 5, 1, 0, 0, 0};
  worksheet_write_datetime(first, 3, 1, &when, date);
  // F6 carries only a format and no value.
  worksheet_write_blank(first, 5, 5, bold);  // formatting only
  // workbook_close writes the package to disk and frees the workbook; it must succeed before the
  // file can be read.
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook) << workbook.error();
  EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Song Book", "Other"}));
  auto range = workbook->read_sheet("Song Book");
  ASSERT_TRUE(range) << range.error();
  // The formatted blank at F6 does not widen the range: height 4 and width 2 come from the values
  // in A1 to B4.
  ASSERT_EQ(range->height(), 4u);
  ASSERT_EQ(range->width(), 2u);
  EXPECT_EQ(range->row(0)[0].text, "Song ID");
  EXPECT_EQ(range->row(1)[1].text, "Night Drive");
  EXPECT_EQ(range->row(2)[0].integer, 3);
  EXPECT_EQ(range->row(2)[1].number, 120.5);
  // The boolean written as 1 reads back true.
  EXPECT_TRUE(range->row(3)[0].boolean);
  EXPECT_EQ(range->row(3)[1].kind, CellKind::Date);
  // The date format marks B4 as a Date, and its number is the day serial of the written day with
  // no fraction, since the time fields are zero.
  EXPECT_EQ(range->row(3)[1].number, 45413);
}

}  // namespace
}  // namespace cuelark::xlsx
