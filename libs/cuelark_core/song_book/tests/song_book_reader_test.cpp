// load_catalog on real files: workbooks zipped and CSV written in a temporary folder, read
// back as the operator's Song Book would be.

#include "cuelark/core/song_book/song_book_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "cuelark/core/xlsx/xlsx_writer.h"
#include "cuelark/testing/temp_dir.h"
#include "cuelark/testing/workbook_fixture.h"
#include "song_book/song_book_rows.h"

namespace cuelark {
namespace {

using testing::TempDir;
using testing::workbook_parts;
using testing::worksheet_xml;
using testing::write_file;

// One row of inline-string cells from column A; an empty text leaves its cell out.
std::string row_xml(int number, const std::vector<std::string>& texts) {
  std::string cells;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    // xml:space="preserve" keeps the spaces around a text inside the cell, so any trimming seen in
    // the catalog is done by the reader.
    cells += fmt::format(R"(<c r="{}{}" t="inlineStr"><is><t xml:space="preserve">{}</t></is></c>)",
                         static_cast<char>('A' + i), number, texts[i]);
  }
  // Column letters come from 'A' + i. For example, row_xml(3, {"x", "", "y"}) gives cells A3 and
  // C3, and no B3 cell at all.
  return fmt::format(R"(<row r="{}">{}</row>)", number, cells);
}

// Rows are numbered from 1 in vector order, so rows[0] lands in row 1, where the reader looks for
// its header.
std::string rows_xml(const std::vector<std::vector<std::string>>& rows) {
  std::string xml;
  for (std::size_t i = 0; i < rows.size(); ++i) xml += row_xml(static_cast<int>(i + 1), rows[i]);
  return xml;
}

// Writes a workbook whose only sheet is named Song Book at dir/name and returns that path. Tests
// call it again with the same name to put one book after another into one folder.
std::filesystem::path write_book(const TempDir& dir, const std::string& sheet_xml,
                                 const std::string& name = "Song Book.xlsx") {
  testing::write_zip(dir / name, workbook_parts({{"Song Book", sheet_xml}}));
  return dir / name;
}

// Turns a Result into one comparable string: the error's display text, or "(read)" when the
// catalog loaded. An unexpected success set against an expected message then still prints
// something readable.
std::string error_text(const Result<Catalog>& catalog) {
  return catalog ? std::string("(read)") : catalog.error().display_text();
}

}  // namespace

// gtest calls PrintTo to show a SongEntry when a comparison fails. The eight fields print in the
// order the SongEntry braces in these tests use.
void PrintTo(const SongEntry& e, std::ostream* os) {
  *os << fmt::format("{{{}, {}, {}, {}, {}, {}, {}, {}}}", e.song_id, e.title, e.title_en,
                     e.path.string(), e.bpm, e.key, e.show_order, e.notes);
}

namespace {

// Header texts in the same order as the SongEntry fields, so row_xml(1, kHeaders) puts Song ID in
// A1 and Notes in H1.
const std::vector<std::string> kHeaders = {"Song ID", "Title", "Title (EN)", "Audio Path",
                                           "BPM",     "Key",   "Show Order", "Notes"};

// No name here has a workbook or CSV extension. ".csv" alone is a file name with no extension, and
// "Song Book." has an empty one. Each must be refused with the full path in the message.
TEST(LoadCatalog, RefusesUnsupportedExtensions) {
  for (const std::string name :
       {"Song Book.xls", "Song Book.ods", "Song Book", "Song Book.", ".csv"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    // The content is a valid CSV header, so any refusal can come only from the name.
    write_file(dir / name, "Song ID,Audio Path\n");
    EXPECT_EQ(error_text(load_catalog(dir / name)),
              "Internal: Unsupported catalog format: " + (dir / name).string());
  }
}

// Extension matching ignores case: .XLSX goes to the workbook reader and .Csv to the CSV reader.
TEST(LoadCatalog, ChoosesTheReaderByExtensionInAnyCase) {
  TempDir dir;
  write_book(dir, worksheet_xml(rows_xml({{"Song ID", "Audio Path"}, {"T1", "a.mp3"}})),
             "Song Book.XLSX");
  write_file(dir / "Book.Csv", "Song ID,Audio Path\nT2,b.mp3\n");
  auto workbook = load_catalog(dir / "Song Book.XLSX");
  ASSERT_TRUE(workbook) << error_text(workbook);
  EXPECT_EQ(workbook->count("T1"), 1u);
  auto csv = load_catalog(dir / "Book.Csv");
  ASSERT_TRUE(csv) << error_text(csv);
  EXPECT_EQ(csv->count("T2"), 1u);
}

TEST(LoadCatalog, ReadsWorkbookRowsIntoEntries) {
  TempDir dir;
  // Show Order 3 and BPM 120.5 are numbers, Key a boolean, Notes an error and a date.
  const std::string sheet = worksheet_xml(
      row_xml(1, kHeaders) +
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>T001</t></is></c><c r="B2" t="inlineStr"><is><t> Night Drive </t></is></c>)"
      R"(<c r="D2" t="inlineStr"><is><t>/m/night.mp3</t></is></c><c r="E2"><v>120.5</v></c><c r="F2" t="b"><v>1</v></c>)"
      R"(<c r="G2"><v>3</v></c><c r="H2" t="e"><v>#N/A</v></c></row>)" +
      row_xml(3, {"T002", " ", "", "/m/old.mp3"}) + row_xml(4, {"", "No ID", "", "/m/x.mp3"}) +
      row_xml(5, {"#T003", "Comment", "", "/m/c.mp3"}) + row_xml(6, {"T004", "No path"}) +
      row_xml(8, {"T002", "Again", "Encore", "/m/again.mp3", "", "", "", "kept"}) +
      R"(<row r="9"><c r="A9" t="inlineStr"><is><t>T005</t></is></c><c r="D9" t="inlineStr"><is><t>/m/d.mp3</t></is></c>)"
      R"(<c r="H9" s="1"><v>45000</v></c></row>)");
  // The styles part gives H9 (s="1") a date style, yet T005's expected notes are the plain number
  // text 45000.
  testing::write_zip(dir / "Song Book.xlsx",
                     workbook_parts({{"Song Book", sheet}}, {}, testing::styles_xml("", {0, 14})));
  auto catalog = load_catalog(dir / "Song Book.xlsx");
  ASSERT_TRUE(catalog) << error_text(catalog);
  // Three entries remain. Row 4 has no Song ID, row 5's ID starts with #, and row 6 has no Audio
  // Path. Row 8 replaces row 3's T002.
  EXPECT_EQ(catalog->size(), 3u);
  EXPECT_EQ(catalog->at("T001"),
            (SongEntry{"T001", "Night Drive", "", "/m/night.mp3", "120.5", "true", "3", ""}));
  // Row 8's T002 is lower in the sheet, so it replaces row 3's entry whole; none of the
  // blank-title row's values remain.
  EXPECT_EQ(catalog->at("T002"),
            (SongEntry{"T002", "Again", "Encore", "/m/again.mp3", "", "", "", "kept"}));
  EXPECT_EQ(catalog->at("T005").notes, "45000");
  // T005 has no Title cell, so its title falls back to its Song ID.
  EXPECT_EQ(catalog->at("T005").title, "T005");
}

TEST(LoadCatalog, TakesTheFirstSheetAndItsFirstValuedRow) {
  TempDir dir;
  const std::string song_sheet =
      worksheet_xml(rows_xml({{"Song ID", "Audio Path"}, {"T1", "a.mp3"}}));
  // The values start at C4; a hidden, renamed first sheet is still the one read.
  const std::string at_c4 = worksheet_xml(
      R"(<row r="4"><c r="C4" t="inlineStr"><is><t>Song ID</t></is></c><c r="D4" t="inlineStr"><is><t>Audio Path</t></is></c></row>)"
      R"(<row r="5"><c r="C5" t="inlineStr"><is><t>T9</t></is></c><c r="D5" t="inlineStr"><is><t>z.mp3</t></is></c></row>)");
  testing::write_zip(dir / "a.xlsx",
                     workbook_parts({{"Hidden Stuff", at_c4}, {"Song Book", song_sheet}}));
  auto catalog = load_catalog(dir / "a.xlsx");
  ASSERT_TRUE(catalog) << error_text(catalog);
  // Only T9 is read, from the first sheet. T1 sits on the second sheet, which is never read even
  // though it is named Song Book.
  ASSERT_EQ(catalog->size(), 1u);
  EXPECT_EQ(catalog->at("T9").path, "z.mp3");

  struct Case {
    std::string name;
    std::string sheet;
  };
  // Each sheet reads without error but yields no entries. A title line becomes the header and
  // holds no Song ID, a header may lack Song ID, or a header may have no rows under it.
  const Case empty_catalogues[] = {
      {"title line above the header",
       worksheet_xml(rows_xml({{"My Songs"}, {"Song ID", "Audio Path"}, {"T1", "a.mp3"}}))},
      {"no Song ID column", worksheet_xml(rows_xml({{"Title", "Audio Path"}, {"Song", "a.mp3"}}))},
      {"header only", worksheet_xml(rows_xml({kHeaders}))},
  };
  for (const Case& c : empty_catalogues) {
    SCOPED_TRACE(c.name);
    // write_book reuses one file name, so each case replaces the previous case's book.
    auto read = load_catalog(write_book(dir, c.sheet));
    ASSERT_TRUE(read) << error_text(read);
    EXPECT_TRUE(read->empty());
  }
}

// Audio Path and Project Path both fill the path field, and the rightmost column is taken. T1 gets
// right.mp3, and T2 ends with an empty path and is left out.
TEST(LoadCatalog, RightmostColumnForAFieldWinsEvenWhenEmpty) {
  TempDir dir;
  const auto path =
      write_book(dir, worksheet_xml(rows_xml({{"Song ID", "Audio Path", "Project Path"},
                                              {"T1", "left.mp3", "right.mp3"},
                                              {"T2", "left.mp3", ""}})));
  auto catalog = load_catalog(path);
  ASSERT_TRUE(catalog) << error_text(catalog);
  ASSERT_EQ(catalog->size(), 1u);
  EXPECT_EQ(catalog->at("T1").path, "right.mp3");
}

TEST(LoadCatalog, ValuesFarFromTheSongsLeaveTheSongBookReadable) {
  // Seventy songs in A:C, as the writer the rebuild uses writes them (the second without a
  // title), and values at the sheet's far edges: the rows and columns between are empty texts.
  std::vector<std::vector<std::string>> rows = {{"Song ID", "Title", "Audio Path"}};
  std::vector<std::string> songs;  // "id|title|path|notes" of every entry, by Song ID
  for (int i = 1; i <= 70; ++i) {
    const std::string id = fmt::format("T{:02}", i);
    // Song 2 has no title, so its expected title is its ID T02, the reader's fallback.
    const std::string title = i == 2 ? "" : fmt::format("Song {}", i);
    rows.push_back({id, title, fmt::format("s{}.mp3", i)});
    // The trailing | leaves notes empty in each expected string; with_notes appends to that last
    // field.
    songs.push_back(fmt::format("{}|{}|s{}.mp3|", id, title.empty() ? id : title, i));
  }
  const auto with_notes = [&](std::size_t song, const std::string& notes) {
    std::vector<std::string> expected = songs;
    expected[song] += notes;
    return expected;
  };
  const auto with_song = [&](const std::string& song) {
    std::vector<std::string> expected = songs;
    expected.push_back(song);
    return expected;
  };
  struct Value {
    std::uint32_t row;
    std::uint16_t column;
    std::string text;
  };
  struct Case {
    std::string name;
    std::vector<Value> values;
    std::vector<std::string> expected;
  };
  // Indices are zero-based: column 16'383 is XFD and row 1'048'575 is row 1048576, the sheet's
  // last column and row. In the Notes case, "capo 2" at row index 5 sits on T05's row, songs[4],
  // because the header is row 0. The value in the last row has no Song ID and adds nothing.
  const Case cases[] = {
      {"a stray value at XFD1", {{0, 16'383, "stray"}}, songs},
      {"a note in row 1048576", {{1'048'575, 0, "end of the list"}}, songs},
      {"both far corners", {{0, 16'383, "x"}, {1'048'575, 16'383, "y"}}, songs},
      {"a song in row 1048576",
       {{1'048'575, 0, "T99"}, {1'048'575, 2, "last.mp3"}},
       with_song("T99|T99|last.mp3|")},
      {"a Notes column at XFD",
       {{0, 16'383, "Notes"}, {5, 16'383, "capo 2"}, {1'048'575, 16'383, "no song"}},
       with_notes(4, "capo 2")},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "Song Book.xlsx";
    // Each case writes the same path from scratch: the header and 70 songs first, then the case's
    // far values.
    auto writer = detail::XlsxWriter::create(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_sheet("Song Book"));
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      for (std::uint16_t column = 0; column < rows[r].size(); ++column)
        ASSERT_TRUE(writer->write_text(r, column, rows[r][column]));
    }
    for (const Value& v : c.values) ASSERT_TRUE(writer->write_text(v.row, v.column, v.text));
    ASSERT_TRUE(writer->save());

    auto catalog = load_catalog(path);
    ASSERT_TRUE(catalog) << error_text(catalog);
    std::vector<std::string> entries;
    for (const auto& [id, e] : *catalog)
      entries.push_back(fmt::format("{}|{}|{}|{}", id, e.title, e.path.string(), e.notes));
    // The catalog's iteration order is not relied on. Sorted id-first strings match songs, which
    // is already in ID order because T01 to T70 are zero-padded.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.expected);
  }
}

// The lambda emits the last row first and reverses each row's cells, but every r attribute keeps
// its true position.
TEST(LoadCatalog, RowsWrittenOutOfOrderReadAsTheSameRowsInOrder) {
  // Some writers put a sheet's rows, and a row's cells, in any order: the sheet's order is what
  // counts, so its top row is the header and of two rows with one Song ID the lower one wins.
  const auto backwards = [](const std::vector<std::vector<std::string>>& rows) {
    std::string xml;
    // i-- > 0 counts down from rows.size() - 1 to 0 without the unsigned index wrapping.
    for (std::size_t i = rows.size(); i-- > 0;) {
      std::string cells;
      for (std::size_t k = rows[i].size(); k-- > 0;) {
        if (rows[i][k].empty()) continue;
        cells += fmt::format(R"(<c r="{}{}" t="inlineStr"><is><t>{}</t></is></c>)",
                             static_cast<char>('A' + k), i + 1, rows[i][k]);
      }
      xml += fmt::format(R"(<row r="{}">{}</row>)", i + 1, cells);
    }
    return xml;
  };
  // Gives every field of every entry, sorted, or one string holding the error. A success and a
  // failure can then be compared in one EXPECT_EQ.
  const auto described = [](const Result<Catalog>& catalog) {
    std::vector<std::string> entries;
    if (!catalog) return std::vector<std::string>{error_text(catalog)};
    for (const auto& [id, e] : *catalog) {
      entries.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", id, e.title, e.title_en,
                                    e.path.string(), e.bpm, e.key, e.show_order, e.notes));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  // The first book holds T1 twice, so which row wins is visible. The second book's .logicx paths
  // make it fail, so its error text is compared too.
  const std::vector<std::vector<std::string>> books[] = {
      {kHeaders,
       {"T1", "First", "", "one.mp3"},
       {"T2", "二", "Two", "two.mp3", "120", "C", "1", "capo 2"},
       {"T1", "Again", "", "again.mp3"},
       {"T3", "", "", "three.mp3", "", "", "", "last"}},
      {{"Song ID", "Audio Path"}, {"T1", "a.logicx"}, {"T2", "b.logicx"}},
  };
  TempDir dir;
  for (const auto& book : books) {
    // book[1][1] is the first data row's second field, a different label for each book: "First"
    // and "a.logicx".
    SCOPED_TRACE(book[1][1]);
    const auto in_order = described(load_catalog(write_book(dir, worksheet_xml(rows_xml(book)))));
    const auto out_of_order =
        described(load_catalog(write_book(dir, worksheet_xml(backwards(book)))));
    // The failing book still yields one string, the error. This check keeps two empty results from
    // passing as equal.
    EXPECT_GT(in_order.size(), 0u);
    EXPECT_EQ(out_of_order, in_order);
  }
  // Written backwards, row 4's T1 ("Again") still beats row 2's ("First"), because the r
  // attributes decide which row is lower. T1's string sorts first.
  EXPECT_EQ(described(load_catalog(write_book(dir, worksheet_xml(backwards(books[0]))))).front(),
            "T1|Again||again.mp3||||");
}

TEST(LoadCatalog, WorkbookFailuresCarryTheOperatorsTexts) {
  TempDir dir;
  // Plain text under an .xlsx name fails when opened as a zip archive.
  write_file(dir / "text.xlsx", "not a workbook");
  EXPECT_EQ(error_text(load_catalog(dir / "text.xlsx")),
            "IO: Cannot open Excel " + (dir / "text.xlsx").string() + ": Not a zip archive");
  // .xlsm also goes to the workbook reader, and a missing file reports the system's error text.
  EXPECT_EQ(
      error_text(load_catalog(dir / "missing.xlsm")),
      "IO: Cannot open Excel " + (dir / "missing.xlsm").string() + ": No such file or directory");
  // A workbook with no sheets opens but has nothing to read.
  testing::write_zip(dir / "none.xlsx", workbook_parts({}));
  EXPECT_EQ(error_text(load_catalog(dir / "none.xlsx")), "Internal: Excel has no worksheets");
  // A1 holds only a style and no value, so no row qualifies as the header.
  EXPECT_EQ(
      error_text(load_catalog(write_book(dir, worksheet_xml("<row><c r=\"A1\" s=\"3\"/></row>")))),
      "Internal: Excel header row is empty");
  // The sheet part is left unclosed. The error names the part and the byte offset where parsing
  // failed.
  EXPECT_EQ(error_text(load_catalog(write_book(dir, "<worksheet><sheetData>"))),
            "IO: Cannot read worksheet: malformed XML in xl/worksheets/sheet1.xml at byte 21: "
            "Start-end tags mismatch");
  // T1 is fine, yet the one .logicx path refuses the whole catalog rather than only its row.
  const auto logic = write_book(
      dir, worksheet_xml(rows_xml(
               {{"Song ID", "Audio Path"}, {"T1", "a.mp3"}, {"T2", "Sets/Intro.logicx"}})));
  EXPECT_EQ(
      error_text(load_catalog(logic)),
      "Internal: 'Sets/Intro.logicx' is a Logic project — booth edition supports MP3/WAV only");
}

TEST(LoadCatalog, ReadsCsvRecordsTrimmedWhateverTheirLength) {
  TempDir dir;
  // The header starts with a mark and a padded Song ID, and has a fifth column, 歌名, read as a
  // second Title column. Later records are shorter or longer than the header, and the last has no
  // final newline.
  write_file(dir / "Book.csv",
             "\xEF\xBB\xBF Song ID ,\"Title\",Audio Path,Notes,歌名\n"
             "\n"
             "T1,\" Night, Drive \",  /m/a.mp3\t,\"say \"\"hi\"\"\",\u3000Later\u3000\r\n"
             "T2,Short,/m/b.mp3\n"
             "T3,Long,/m/c.mp3,n,t,extra,more\n"
             "#T4,Comment,/m/d.logicx\n"
             "T1,Again,/m/a2.mp3");
  auto catalog = load_catalog(dir / "Book.csv");
  ASSERT_TRUE(catalog) << error_text(catalog);
  // The result is T1, T2 and T3. #T4 is a comment, so its .logicx path is never refused, and the
  // last T1 replaces the first.
  ASSERT_EQ(catalog->size(), 3u);
  // 歌名 is a second Title column, rightmost: it wins, also when a short record leaves it empty.
  EXPECT_EQ(catalog->at("T1"), (SongEntry{"T1", "T1", "", "/m/a2.mp3", "", "", "", ""}));
  // T2 has only three fields, so its 歌名 is empty and its title falls back to the ID.
  EXPECT_EQ(catalog->at("T2"), (SongEntry{"T2", "T2", "", "/m/b.mp3", "", "", "", ""}));
  EXPECT_EQ(catalog->at("T3").notes, "n");
  // T3's fields beyond the header are ignored, and its fifth field, t, becomes its title.
  EXPECT_EQ(catalog->at("T3").title, "t");

  // White space after a closing quote ends nothing: the field still ends at its comma.
  write_file(dir / "Quoted.csv",
             "Song ID,Title,Audio Path,Notes\nT1,\" Night, Drive \",x.mp3,\"say \"\"hi\"\"\"\n"
             "\"T2\" ,\"Spaced\"\t, y.mp3 \n"
             "T3,Last,z.mp3\n");
  auto quoted = load_catalog(dir / "Quoted.csv");
  ASSERT_TRUE(quoted) << error_text(quoted);
  ASSERT_EQ(quoted->size(), 3u);
  EXPECT_EQ(quoted->at("T1").title, "Night, Drive");
  EXPECT_EQ(quoted->at("T1").notes, "say \"hi\"");
  // The space after "T2"'s closing quote does not end the field early. The field ends at its
  // comma, and the spaces and tab around each field are trimmed, giving T2, Spaced and y.mp3.
  EXPECT_EQ(quoted->at("T2"), (SongEntry{"T2", "Spaced", "", "y.mp3", "", "", "", ""}));
  EXPECT_EQ(quoted->at("T3").path, "z.mp3");
}

// A quoted title with more text after its closing quote ends at its comma like any other
// field: the songs after it stay songs.
TEST(LoadCatalog, CsvKeepsTheSongsAfterTextBehindAClosingQuote) {
  TempDir dir;
  write_file(dir / "Book.csv",
             "Song ID,Title,Audio Path,Show Order\nT001,Opening,a.wav,1\n"
             "T002,\"Intro\" (live),b.wav,2\nT003,\"A\"B\"C\",c.wav,3\nT004,12\" Mix,d.wav,4\n");
  auto catalog = load_catalog(dir / "Book.csv");
  ASSERT_TRUE(catalog) << error_text(catalog);
  ASSERT_EQ(catalog->size(), 4u);
  EXPECT_EQ(catalog->at("T002"), (SongEntry{"T002", "Intro (live)", "", "b.wav", "", "", "2", ""}));
  // In "A"B"C", only A is quoted. The text after the closing quote, B"C", is kept as written,
  // quotes included.
  EXPECT_EQ(catalog->at("T003").title, "AB\"C\"");
  // A quote in the middle of an unquoted field is an ordinary character.
  EXPECT_EQ(catalog->at("T004"), (SongEntry{"T004", "12\" Mix", "", "d.wav", "", "", "4", ""}));
}

TEST(LoadCatalog, CsvRefusalsNameTheFile) {
  const std::string setlist =
      "Internal: '{}' is a show setlist CSV, not the Song Book.\nEdit catalogs/Song Book.xlsx "
      "(Show "
      "Order column), or click Build Song Book first.";
  const std::string no_id =
      "Internal: '{}' is not a Song Book CSV (missing Song ID column).\nUse catalogs/Song "
      "Book.xlsx, "
      "or click Build Song Book.";
  struct Case {
    std::string name;
    std::string content;
    std::string expected;
  };
  // A setlist is recognized from the first line holding text, after blank lines, marks and leading
  // spaces. The match is on the exact, unquoted words, so small letters and quotes fall to the
  // missing Song ID refusal. The unclosed quote is reported by the line it opened on.
  const Case cases[] = {
      {"setlist", "Show Name,Show_2025-01-01\nSong ID,Title\n", setlist},
      {"setlist after blank lines and marks", "\r\n  \n\xEF\xBB\xBF\xEF\xBB\xBF Show Name,x\n",
       setlist},
      {"setlist after a mark and blank lines", "\xEF\xBB\xBF\r\n\nShow Name,x\n", setlist},
      {"Chinese setlist", "场次名称,演出\n", setlist},
      {"small letters", "show name,x\nSong ID,Audio Path\n", no_id},
      {"quoted words", "\"Show Name\",x\n", no_id},
      {"no Song ID column", "Title,Audio Path\nA,a.mp3\n", no_id},
      {"empty file", "", no_id},
      {"blank lines only", "\n\r\n\n", no_id},
      {"quote never closed", "Song ID,Audio Path\nT1,a.mp3\nT2,\"b.mp3\nT3,c.mp3\n",
       "IO: CSV {}: the quote opened on line 3 is not closed before the end of the file"},
      {"logic project", "Song ID,Audio Path\nT1,Sets/Intro.logicx\n",
       "Internal: 'Sets/Intro.logicx' is a Logic project — booth edition supports MP3/WAV only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "Book.csv", c.content);
    // fmt::runtime lets a string known only at run time serve as the format, and {} becomes the
    // file's path.
    EXPECT_EQ(error_text(load_catalog(dir / "Book.csv")),
              fmt::format(fmt::runtime(c.expected), (dir / "Book.csv").string()));
  }
}

TEST(LoadCatalog, CsvThatIsNotUtf8OrNotThereCannotBeRead) {
  TempDir dir;
  // The lone byte \xE9 is not valid UTF-8, so the whole file is refused, not just that field.
  write_file(dir / "Legacy.csv", "Song ID,Title\nT1,Caf\xE9\n");
  EXPECT_EQ(error_text(load_catalog(dir / "Legacy.csv")),
            "IO: Cannot read CSV " + (dir / "Legacy.csv").string() +
                ": stream did not contain valid UTF-8");
  EXPECT_EQ(
      error_text(load_catalog(dir / "Missing.csv")),
      "IO: Cannot read CSV " + (dir / "Missing.csv").string() + ": No such file or directory");
  // A folder has no extension, so it is refused as an unsupported format before any read.
  EXPECT_EQ(error_text(load_catalog(dir.path())),
            "Internal: Unsupported catalog format: " + dir.path().string());
}

// The whole text is held while it is read, so a CSV may hold no more than a workbook part.
TEST(LoadCatalog, CsvLargerThanAPartIsRefusedBeforeItIsRead) {
  TempDir dir;
  const std::string too_large =
      fmt::format(": the file holds more than 64 MiB ({} bytes), the most a Song Book CSV may hold",
                  xlsx::kMaxPartBytes);

  // At the limit it reads; blank lines fill it up.
  const std::string rows = "Song ID,Audio Path\nT1,a.mp3\n";
  // The two records plus newline padding make the file exactly kMaxPartBytes long.
  write_file(dir / "Full.csv", rows + std::string(xlsx::kMaxPartBytes - rows.size(), '\n'));
  auto full = load_catalog(dir / "Full.csv");
  ASSERT_TRUE(full) << error_text(full);
  EXPECT_EQ(full->size(), 1u);

  // One byte more is refused from its size alone, before any of it is read.
  std::filesystem::resize_file(dir / "Full.csv", xlsx::kMaxPartBytes + 1);
  EXPECT_EQ(error_text(load_catalog(dir / "Full.csv")),
            "IO: Cannot read CSV " + (dir / "Full.csv").string() + too_large);
}

// A CSV holds no more fields with a value than a sheet may hold cells with one, wherever they
// lie: fields no header names count too, fields of white space or nothing do not.
TEST(LoadCatalog, CsvWithMoreFieldsWithAValueThanASheetMayHoldIsRefused) {
  TempDir dir;
  std::string text = "Song ID,Audio Path\nT1,a.mp3";
  // The four fields Song ID, Audio Path, T1 and a.mp3 have values. Each pass adds one x and three
  // fields of space, tab or nothing, so the text ends with exactly kMaxRangeCells fields with a
  // value.
  for (std::size_t values = 4; values < xlsx::kMaxRangeCells; ++values) text += ",x, ,\t,";
  text += "\n";
  write_file(dir / "Full.csv", text);
  auto full = load_catalog(dir / "Full.csv");
  ASSERT_TRUE(full) << error_text(full);
  EXPECT_EQ(full->at("T1").path, "a.mp3");

  // T2 and b.mp3 add two more fields with a value, going past the limit.
  write_file(dir / "Over.csv", text + "T2,b.mp3\n");
  EXPECT_EQ(error_text(load_catalog(dir / "Over.csv")),
            "IO: Cannot read CSV " + (dir / "Over.csv").string() +
                ": the file holds more than 1048576 fields with a value, the most a Song Book "
                "CSV may hold");
}

// The file is read a block at a time: characters, quoted fields and the setlist's first line
// cut by a block's end read as the whole text does.
TEST(LoadCatalog, CsvReadInBlocksReadsAsTheWholeText) {
  TempDir dir;
  std::string long_notes;  // as read, and as written in quotes
  std::string quoted_notes;
  // Each repeat holds a comma, a CRLF and a quoted word, written with doubled quotes. The notes
  // run past 200000 bytes, so block ends fall inside them.
  while (long_notes.size() < 200'000) {
    long_notes += "歌词，第二段\r\n\"合唱\"";
    quoted_notes += "歌词，第二段\r\n\"\"合唱\"\"";
  }
  const std::string songs = "\xEF\xBB\xBFSong ID,Title,Audio Path,Notes\nT1,夜曲,a.mp3,\"" +
                            quoted_notes + "\"\nT2," + std::string(70'001, 'x') + ",b.mp3,尾\n";
  // Blank lines push the setlist's first line far in. A mark, a space and a wide space come before
  // Show Name.
  const std::string setlist = std::string(70'000, '\n') + "\xEF\xBB\xBF 　Show Name,Show_1\n";
  const std::string not_closed = "Song ID,Audio Path\n" + std::string(100'000, '\r') + "\"T1";
  for (const std::string& text : {songs, setlist, not_closed}) {
    write_file(dir / "Book.csv", text);
    // csv_catalog_from_text parses the string in memory. Reading the file in blocks must give the
    // same entries or the same error text.
    const auto whole = detail::csv_catalog_from_text(text, dir / "Book.csv");
    const auto blocks = load_catalog(dir / "Book.csv");
    ASSERT_EQ(error_text(blocks), error_text(whole));
    if (whole) {
      EXPECT_EQ(*blocks, *whole);
    }
  }
  // After the loop the file holds not_closed, the last text written.
  auto read = load_catalog(dir / "Book.csv");
  EXPECT_TRUE(error_text(read).find("line 100002") != std::string::npos) << error_text(read);
  write_file(dir / "Book.csv", songs);
  read = load_catalog(dir / "Book.csv");
  ASSERT_TRUE(read) << error_text(read);
  // The expected notes get the same white-space trimming the reader applies to every field.
  EXPECT_EQ(read->at("T1").notes, base::trim_white_space(long_notes));
  EXPECT_EQ(read->at("T2").notes, "尾");
  write_file(dir / "Book.csv", setlist);
  EXPECT_TRUE(error_text(load_catalog(dir / "Book.csv")).find("is a show setlist CSV") !=
              std::string::npos);
}

// What is not a regular file is refused before it is opened: a FIFO would hold the open until
// some writer came, and a device such as /dev/zero never ends.
TEST(LoadCatalog, ASongBookThatIsNoRegularFileIsRefusedWithoutWaiting) {
  struct Case {
    std::string extension;
    std::string message;
  };
  const Case kinds[] = {{"csv", "IO: Cannot read CSV {}: not a regular file"},
                        {"xlsx", "IO: Cannot open Excel {}: not a regular file"}};
  for (const Case& kind : kinds) {
    TempDir dir;
    const auto pipe = dir / ("Pipe." + kind.extension);
    // A FIFO opened for reading with no writer would block in open.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink(pipe, dir / ("Linked." + kind.extension));
    // /dev/zero never ends. Reached through a link, its name still carries the tested extension.
    std::filesystem::create_symlink("/dev/zero", dir / ("Endless." + kind.extension));
    std::filesystem::create_directory(dir / ("Folder." + kind.extension));
    for (const std::string name : {"Pipe", "Linked", "Endless", "Folder"}) {
      const auto path = dir / (name + "." + kind.extension);
      SCOPED_TRACE(path.string());
      // The read runs on its own thread, so a blocked open can be timed out instead of stopping
      // the suite.
      auto read = std::async(std::launch::async, [&] { return load_catalog(path); });
      if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Let the blocked open go, so the failure is reported rather than hanging the suite.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "the read waited on the open";
      }
      // get() waits for the task, so the message is checked only after the read has returned.
      EXPECT_EQ(error_text(read.get()), fmt::format(fmt::runtime(kind.message), path.string()));
    }
  }
}

// A spreadsheet program saves by writing a new file and renaming it over the old one; a read
// at that moment sees the one book or the other, never a mix of the two. The books differ in
// size, so that a read that took the size of one and the bytes of the other would show.
TEST(LoadCatalog, AWorkbookReplacedWhileItIsReadReadsAsTheOldOrTheNew) {
  TempDir dir;
  const auto book_of = [](const std::string& song_id, int songs) {
    std::vector<std::vector<std::string>> rows = {{"Song ID", "Audio Path"}};
    for (int i = 0; i < songs; ++i)
      rows.push_back({fmt::format("{}-{}", song_id, i), fmt::format("{}.mp3", i)});
    return testing::zip_parts(workbook_parts({{"Song Book", worksheet_xml(rows_xml(rows))}}));
  };
  struct Book {
    std::string bytes;
    std::string song_id;
    std::size_t songs;
  };
  // 5 and 400 songs give files of clearly different sizes.
  const Book books[] = {{book_of("OLD", 5), "OLD", 5}, {book_of("NEW", 400), "NEW", 400}};
  const auto path = dir / "Song Book.xlsx";
  write_file(path, books[0].bytes);

  std::atomic<bool> reading{true};
  // The saver keeps writing a temporary file and renaming it over path. A POSIX rename swaps the
  // name in one step, so path always names one whole book.
  std::thread saver([&] {
    for (std::size_t n = 0; reading; ++n) {
      const auto temporary = dir / fmt::format(".save-{}", n);
      // (n + 1) % 2 writes NEW first, since OLD is already in place.
      write_file(temporary, books[(n + 1) % 2].bytes);
      std::filesystem::rename(temporary, path);
    }
  });
  for (int read = 0; read < 1000; ++read) {
    auto catalog = load_catalog(path);
    ASSERT_TRUE(catalog) << error_text(catalog);
    // OLD-0 marks the old book. The catalog must then hold exactly that book's song count and last
    // ID, so a mix of the two books fails one of the checks.
    const Book& book = catalog->contains("OLD-0") ? books[0] : books[1];
    ASSERT_EQ(catalog->size(), book.songs);
    ASSERT_TRUE(catalog->contains(fmt::format("{}-{}", book.song_id, book.songs - 1)));
  }
  // Stops the saver only after all 1000 reads are done.
  reading = false;
  saver.join();
}

}  // namespace
}  // namespace cuelark
