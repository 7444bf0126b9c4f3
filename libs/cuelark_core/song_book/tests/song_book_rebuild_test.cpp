// The Song Book rebuild, end to end: real audio folders scanned, the Song Book written and read
// back. Every test runs the one rebuild through one fixture (the folders, the previous Song Book,
// the file read back), so the file stays whole: split, each half would need that fixture from a
// header of its own for a handful of tests.

#include "cuelark/core/song_book/song_book_rebuild.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cuelark/core/song_book/song_book_reader.h"
#include "cuelark/core/xlsx/xlsx_writer.h"
#include "cuelark/testing/file_size_limit.h"
#include "cuelark/testing/temp_dir.h"
#include "song_book/tests/xlsx_test_support.h"

namespace cuelark {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::read_file;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_file;

using SheetRow = std::vector<std::string>;  // the texts of columns A to H

const SheetRow kHeader = {"Song ID", "Title", "Title (EN)", "Audio Path",
                          "BPM",     "Key",   "Show Order", "Notes"};

// A sheet of the given rows from A1 on, as a spreadsheet program would save it.
void write_sheet(const fs::path& path, const std::vector<SheetRow>& rows) {
  // Creates the parent folders, so a book under catalogs/ can be written before any rebuild.
  fs::create_directories(path.parent_path());
  auto writer = detail::XlsxWriter::create(path);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_sheet("Song Book"));
  // r counts from 0, so the first row given lands in row 1 of the sheet.
  std::uint32_t r = 0;
  for (const SheetRow& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      ASSERT_TRUE(writer->write_text(r, static_cast<std::uint16_t>(c), row[c]));
    }
    ++r;
  }
  ASSERT_TRUE(writer->save());
}

// A Song Book as the operator left it: the header, then the given rows.
void write_previous(const fs::path& path, const std::vector<SheetRow>& rows) {
  std::vector<SheetRow> sheet{kHeader};
  sheet.insert(sheet.end(), rows.begin(), rows.end());
  write_sheet(path, sheet);
}

class SongBookRebuildTest : public ::testing::Test {
 protected:
  // fs::canonical resolves links in the temp folder's path, so every path built from root_ is
  // already in resolved form.
  SongBookRebuildTest() : root_(fs::canonical(dir_.path())) {
    // Defaults for every test: one audio folder that also holds the book, IDs like T001, and
    // dedupe by title on. Tests change paths_ before calling rebuild.
    paths_.song_book_dir = music();
    paths_.audio_dirs = {music()};
    paths_.catalog_path = music() / "catalogs" / "Song Book.xlsx";
    paths_.show_path = music() / "setlists" / "Live Show.xlsx";
    paths_.id_prefix = "T";
    paths_.id_digits = 3;
    paths_.dedupe_by_title = true;
  }

  fs::path music() const { return root_ / "Music"; }
  void touch(const fs::path& path) const { write_file(path, ""); }

  // Each call rescans the folders and rewrites the book from the current paths_.
  Result<SyncReport> rebuild() const { return sync_catalog(paths_); }

  // The written sheet, row by row, as texts of columns A to H.
  std::vector<SheetRow> written_rows() const {
    std::vector<SheetRow> rows;
    // Opens the workbook directly rather than through load_catalog, so the checks see cell kinds
    // and positions rather than entries.
    auto workbook = xlsx::Workbook::open(paths_.catalog_path);
    EXPECT_TRUE(workbook.has_value());
    if (!workbook) {
      return rows;
    }
    EXPECT_EQ(workbook->sheet_names(), std::vector<std::string>{"Song Book"});
    auto range = workbook->read_sheet("Song Book");
    EXPECT_TRUE(range.has_value());
    if (!range) {
      return rows;
    }
    // The used range must start at A1.
    EXPECT_EQ(range->first_row(), 0U);
    EXPECT_EQ(range->first_column(), 0U);
    for (std::size_t r = 0; r < range->height(); ++r) {
      const auto cells = range->row(r);
      // Each row is padded to eight texts. Missing cells stay empty, and cells past H are dropped.
      SheetRow row(8);
      for (size_t c = 0; c < cells.size() && c < 8; ++c) {
        // Every written cell must be text or empty, numbers included.
        EXPECT_TRUE(cells[c].kind == xlsx::CellKind::Text ||
                    cells[c].kind == xlsx::CellKind::Empty);
        row[c] = cells[c].text;
      }
      rows.push_back(row);
    }
    EXPECT_TRUE(!rows.empty() && rows.front() == kHeader);
    return rows;
  }

  // Song ID, Title and Audio Path of every song row.
  std::vector<std::vector<std::string>> songs() const {
    std::vector<std::vector<std::string>> out;
    const auto rows = written_rows();
    for (size_t i = 1; i < rows.size(); ++i) {
      // Columns 0, 1 and 3 are Song ID, Title and Audio Path.
      out.push_back({rows[i][0], rows[i][1], rows[i][3]});
    }
    return out;
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& song : songs()) {
      out.push_back(song[1]);
    }
    return out;
  }

  TempDir dir_;
  fs::path root_;
  ResolvedCatalogPaths paths_;
};

TEST_F(SongBookRebuildTest, FindsEachAudioFileOnceOneLevelDeep) {
  const fs::path more = root_ / "More";
  touch(music() / "b.mp3");
  touch(music() / "A.WAV");
  // ._hidden.mp3 is still taken. notes.txt and c.m4a are not, deep.mp3 is two levels down, and
  // x.mp3 is a folder.
  touch(music() / "._hidden.mp3");
  touch(music() / "notes.txt");
  touch(music() / "c.m4a");
  touch(music() / "sub" / "deep.mp3");
  fs::create_directories(music() / "x.mp3");
  touch(more / "d.wav");
  fs::create_symlink(music() / "b.mp3", more / "link to b.mp3");  // the same file again
  fs::create_symlink(music(), root_ / "Music link");              // the same folder again
  // Missing is reported as missing. music() twice and Music link are found, but no file is added
  // twice.
  paths_.audio_dirs = {music(), root_ / "Missing", more, music(), root_ / "Music link"};

  auto report = rebuild();
  ASSERT_TRUE(report) << report.error().display_text();
  EXPECT_EQ(report->catalog_path, paths_.catalog_path);
  EXPECT_EQ(report->song_count, 4U);
  // found_dirs keeps every listed folder that exists, repeats included, in the order given.
  EXPECT_EQ(report->found_dirs,
            (std::vector<fs::path>{music(), more, music(), root_ / "Music link"}));
  EXPECT_EQ(report->missing_dirs, std::vector<fs::path>{root_ / "Missing"});
  // IDs follow the title order across folders: ._hidden, A, b, d. A.WAV keeps its upper-case
  // extension in the written path.
  EXPECT_THAT(songs(),
              ElementsAre(ElementsAre("T001", "._hidden", (music() / "._hidden.mp3").string()),
                          ElementsAre("T002", "A", (music() / "A.WAV").string()),
                          ElementsAre("T003", "b", (music() / "b.mp3").string()),
                          ElementsAre("T004", "d", (more / "d.wav").string())));
  // Only the eight header cells are bold.
  EXPECT_EQ(testing::bold_cells(paths_.catalog_path),
            (std::set<std::string>{"A1", "B1", "C1", "D1", "E1", "F1", "G1", "H1"}));

  // The reader takes every written row back.
  auto catalog = load_catalog(paths_.catalog_path);
  ASSERT_TRUE(catalog) << catalog.error().display_text();
  ASSERT_EQ(catalog->size(), 4U);
  EXPECT_EQ(catalog->at("T004").path, more / "d.wav");
  EXPECT_EQ(catalog->at("T004").title, "d");
}

// The Audio Path cell is text, so a path that is not UTF-8 could never name its file again.
TEST_F(SongBookRebuildTest, FilesWhosePathIsNotUtf8AreLeftOut) {
  touch(music() / "caf\xE9.mp3");  // a Latin-1 name
  touch(music() / "café.mp3");
  // A real name holding U+FFFD, the title the Latin-1 name would have had: it is not taken
  // for a second copy of that one.
  touch(music() / "\xEF\xBF\xBD.mp3");
  // link.wav has a UTF-8 name, but the file it leads to does not; the song count shows it is left
  // out as well.
  touch(root_ / "Elsewhere" / "\xFF.wav");
  fs::create_symlink(root_ / "Elsewhere" / "\xFF.wav", music() / "link.wav");

  auto report = rebuild();
  ASSERT_TRUE(report) << report.error().display_text();
  EXPECT_EQ(report->song_count, 2U);
  EXPECT_THAT(songs(), ElementsAre(ElementsAre("T001", "café", (music() / "café.mp3").string()),
                                   ElementsAre("T002", "\xEF\xBF\xBD",
                                               (music() / "\xEF\xBF\xBD.mp3").string())));
  auto catalog = load_catalog(paths_.catalog_path);
  ASSERT_TRUE(catalog) << catalog.error().display_text();
  // Every path read back names an existing regular file.
  for (const auto& [id, song] : *catalog) {
    EXPECT_TRUE(fs::is_regular_file(song.path)) << id;
  }
}

TEST_F(SongBookRebuildTest, TitleDedupeAcrossFolders) {
  const fs::path second = root_ / "Second";
  // Song and song count as one title under dedupe, and Other.mp3 has no match.
  touch(music() / "Song.mp3");
  touch(second / "song.WAV");
  touch(second / "Other.mp3");
  paths_.audio_dirs = {music(), second};
  struct Case {
    bool dedupe;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, {(music() / "Song.mp3").string(), (second / "Other.mp3").string()}},
      {false,
       {(second / "Other.mp3").string(), (music() / "Song.mp3").string(),
        (second / "song.WAV").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dedupe);
    paths_.dedupe_by_title = c.dedupe;
    ASSERT_TRUE(rebuild());
    std::vector<std::string> found;
    for (const auto& song : songs()) {
      found.push_back(song[2]);
    }
    // The dedupe keeps the first folder's file; the order is by name, not by folder.
    std::sort(found.begin(), found.end());
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

TEST_F(SongBookRebuildTest, NaturalOrder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> expected_titles;
  };
  // Digit runs compare as numbers (2 before 10), and a stem sorts before a longer one that begins
  // with it. Letters compare by byte, so B1 comes before a1. Leading zeros still compare by value:
  // 06 before 007.
  const Case cases[] = {
      {{"Song 10.mp3", "Song 2.mp3", "Song 1.mp3"}, {"Song 1", "Song 2", "Song 10"}},
      {{"Song 1.mp3", "Song.mp3"}, {"Song", "Song 1"}},
      {{"Outro.mp3", "01 Intro.mp3"}, {"01 Intro", "Outro"}},
      {{"a1.mp3", "B1.mp3"}, {"B1", "a1"}},
      {{"Song 1.mp3", "Song 99999999999999999999.mp3"}, {"Song 99999999999999999999", "Song 1"}},
      {{"Track 007.mp3", "Track 7b.mp3", "Track 06.mp3"}, {"Track 06", "Track 007", "Track 7b"}},
      // Equal stems keep the order in which they were found: file names by bytes.
      {{"x.wav", "x.mp3"}, {"x", "x"}},
  };
  // Dedupe is off, so both x stems stay.
  paths_.dedupe_by_title = false;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.front());
    const fs::path folder = root_ / ("case " + std::to_string(++n));
    for (const auto& file : c.files) {
      touch(folder / file);
    }
    paths_.audio_dirs = {folder};
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(titles(), c.expected_titles);
  }
  // After the loop the book holds the last case, with x.mp3 first because "x.mp3" sorts before
  // "x.wav" by bytes.
  const auto x = songs();
  ASSERT_EQ(x.size(), 2U);
  EXPECT_THAT(x[0][2], ::testing::EndsWith("x.mp3"));
}

TEST_F(SongBookRebuildTest, SongIdsAreRenumberedWithPrefixAndWidth) {
  struct Case {
    std::string prefix;
    std::uint32_t digits;
    int files;
    std::string first;
    std::string last;
  };
  // The width is a minimum: with 1000 files named 0.mp3 to 999.mp3 and width 3, IDs run from T001
  // to T1000. Width 0 adds no zeros, and an empty prefix leaves the bare number.
  const Case cases[] = {
      {"T", 3, 1000, "T001", "T1000"},
      {"", 3, 2, "001", "002"},
      {"T", 0, 2, "T1", "T2"},
      {"Song-", 5, 1, "Song-00001", "Song-00001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + std::to_string(c.digits));
    const fs::path folder = root_ / ("ids " + c.prefix + std::to_string(c.digits));
    for (int i = 0; i < c.files; ++i) {
      touch(folder / (std::to_string(i) + ".mp3"));
    }
    paths_.audio_dirs = {folder};
    paths_.id_prefix = c.prefix;
    paths_.id_digits = c.digits;
    auto report = rebuild();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->song_count, static_cast<size_t>(c.files));
    const auto rows = songs();
    EXPECT_EQ(rows.front()[0], c.first);
    EXPECT_EQ(rows.back()[0], c.last);
  }
}

TEST_F(SongBookRebuildTest, CarriesTheOperatorsValuesOverByPathThenByTitle) {
  const fs::path moved_to = root_ / "Elsewhere";
  touch(music() / "Kept.mp3");
  touch(music() / "Linked.mp3");
  fs::create_symlink(music() / "Linked.mp3", root_ / "link.mp3");
  touch(moved_to / "Moved.mp3");
  touch(moved_to / "Renamed and moved.mp3");
  touch(music() / "Commented.mp3");
  paths_.audio_dirs = {music(), moved_to};
  // The previous rows are deliberately out of ID order, and each one tests a different way of
  // matching a file.
  write_previous(
      paths_.catalog_path,
      {
          {"T009", "My Title", "Mon titre", (music() / "Kept.mp3").string(), "120", "C#m", "3",
           "capo 2"},
          // Matched through the link: the file is the same.
          {"T008", "Via Link", "", (root_ / "link.mp3").string(), "", "", "1", ""},
          {"T007", "Moved", "", (music() / "Moved.mp3").string(), "90", "", "2", "n"},
          {"T006", "Edited title", "", (music() / "Renamed and moved.mp3").string(), "", "", "4",
           ""},
          {"#T005", "Commented", "", (music() / "Commented.mp3").string(), "", "", "5", ""},
          {"T004", "Gone", "", (music() / "Gone.mp3").string(), "", "", "6", ""},
      });
  auto report = rebuild();
  ASSERT_TRUE(report) << report.error().display_text();
  const auto rows = written_rows();
  // New IDs follow file names, not carried titles, so Kept.mp3 sorts as Kept though it shows My
  // Title. Moved is matched by title, since its old path is gone. Renamed and moved matches
  // neither its old path nor the title Edited title, so it starts blank. The # row carries nothing
  // over, and Gone drops out.
  EXPECT_THAT(
      rows,
      ElementsAre(
          kHeader,
          SheetRow{"T001", "Commented", "", (music() / "Commented.mp3").string(), "", "", "", ""},
          SheetRow{"T002", "My Title", "Mon titre", (music() / "Kept.mp3").string(), "120", "C#m",
                   "3", "capo 2"},
          SheetRow{"T003", "Via Link", "", (music() / "Linked.mp3").string(), "", "", "1", ""},
          SheetRow{"T004", "Moved", "", (moved_to / "Moved.mp3").string(), "90", "", "2", "n"},
          SheetRow{"T005", "Renamed and moved", "", (moved_to / "Renamed and moved.mp3").string(),
                   "", "", "", ""}));
}

TEST_F(SongBookRebuildTest, NoAudioFilesWritesTheHeaderOnly) {
  write_previous(paths_.catalog_path,
                 {{"T001", "Old", "", (music() / "Old.mp3").string(), "", "", "1", ""}});
  paths_.audio_dirs = {root_ / "Nowhere"};
  paths_.id_digits = 70000;  // no Song ID is made, so no width is applied
  auto report = rebuild();
  ASSERT_TRUE(report) << report.error().display_text();
  EXPECT_EQ(report->song_count, 0U);
  EXPECT_TRUE(report->found_dirs.empty());
  // Only the header is written: the previous row for Old.mp3 is not kept.
  EXPECT_EQ(written_rows(), std::vector<SheetRow>{kHeader});
}

TEST_F(SongBookRebuildTest, RefusalsWriteNothing) {
  touch(music() / "a.mp3");
  struct Case {
    const char* name;
    std::string catalog_file;
    std::uint32_t digits;
    std::string expected;
  };
  // Upper-case .CSV is still taken as a CSV path.
  const fs::path csv = music() / "catalogs" / "Song Book.CSV";
  const Case cases[] = {
      {"csv Song Book", csv.string(), 3,
       "Internal: The Song Book rebuild writes XLSX only, and " + csv.string() +
           " is a CSV path.\nSet catalog_file in config.catalog.json to an .xlsx file."},
      {"width beyond the limit", paths_.catalog_path.string(), 65536,
       "Internal: id_digits 65536 exceeds the limit of 65535 for Song ID numbers.\nSet a "
       "smaller id_digits in config.catalog.json."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paths_.catalog_path = c.catalog_file;
    paths_.id_digits = c.digits;
    auto report = rebuild();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().display_text(), c.expected);
    // A refusal creates nothing, not even the catalogs folder.
    EXPECT_FALSE(fs::exists(music() / "catalogs"));
  }
  // 65535 passes the width check, but the Song ID it builds is too long for one cell, so the write
  // is refused and no book appears.
  paths_.id_digits = 65535;
  paths_.catalog_path = music() / "catalogs" / "Song Book.xlsx";
  // The widest width passes this check; such a Song ID is then too long for a cell.
  auto widest = rebuild();
  ASSERT_FALSE(widest);
  EXPECT_EQ(widest.error(),
            CoreError::internal("String exceeds Excel's limit of 32,767 characters."));
  EXPECT_FALSE(fs::exists(paths_.catalog_path));
}

TEST_F(SongBookRebuildTest, UnreadablePreviousSongBookIsLeftUntouched) {
  touch(music() / "a.mp3");
  const std::string damaged = "PK\x03\x04 not really a workbook";
  write_file(paths_.catalog_path, damaged);
  auto report = rebuild();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind(), CoreError::Kind::Internal);
  EXPECT_THAT(report.error().text(),
              StartsWith("Cannot read existing Song Book " + paths_.catalog_path.string() +
                         ":\nIO: Cannot open Excel " + paths_.catalog_path.string() + ": "));
  // The refused file still holds the exact bytes written before.
  EXPECT_EQ(read_file(paths_.catalog_path), damaged);
}

TEST_F(SongBookRebuildTest, ABookWhoseHeaderIsNotWhereTheReaderLooksIsRefused) {
  touch(music() / "Blue.mp3");
  // The header sits in row 2, so the reader takes row 1's title line as the header and finds no
  // Song ID.
  write_sheet(paths_.catalog_path, {{"Friday gig — Blue Note"},
                                    kHeader,
                                    {"T001", "Blue in Green", "", (music() / "Blue.mp3").string(),
                                     "", "", "1", "count in slow"}});
  const std::string operators_book = read_file(paths_.catalog_path);

  auto report = rebuild();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(),
            CoreError::internal("Cannot read existing Song Book " + paths_.catalog_path.string() +
                                ":\nInternal: No Song ID column found in the header row (the "
                                "first row of the first sheet that holds a value).\nMove the "
                                "header row to the top of the sheet, then Build Song Book again."));
  EXPECT_EQ(read_file(paths_.catalog_path), operators_book);
  // The refusal comes before any previous copy is made.
  EXPECT_FALSE(fs::exists(music() / "catalogs" / "Song Book.previous.xlsx"));

  // A sheet the operator cleared of its rows but not of its header is still a Song Book.
  write_sheet(paths_.catalog_path, {kHeader});
  // A header with no rows under it is still a book the rebuild accepts.
  ASSERT_TRUE(rebuild());
}

TEST_F(SongBookRebuildTest, TheReplacedBookIsKeptBesideIt) {
  touch(music() / "Blue.mp3");
  const fs::path kept = music() / "catalogs" / "Song Book.previous.xlsx";
  auto first = rebuild();
  ASSERT_TRUE(first) << first.error().display_text();
  // The first rebuild replaces nothing, so it keeps no previous copy.
  EXPECT_EQ(first->previous_copy, std::nullopt);
  EXPECT_FALSE(fs::exists(kept));

  // An extra Singer column and a stray cell in J3 are dropped from the rebuilt book but kept byte
  // for byte in the previous copy.
  SheetRow header = kHeader;
  header.push_back("Singer");
  write_sheet(paths_.catalog_path, {header,
                                    {"T001", "Blue in Green", "", (music() / "Blue.mp3").string(),
                                     "", "", "1", "", "Ana"},
                                    {"", "", "", "", "", "", "", "", "", "a stray cell"}});
  const std::string with_singer = read_file(paths_.catalog_path);

  auto second = rebuild();
  ASSERT_TRUE(second) << second.error().display_text();
  EXPECT_EQ(second->previous_copy, kept);
  EXPECT_EQ(read_file(kept), with_singer);
  EXPECT_THAT(written_rows(),
              ElementsAre(kHeader, SheetRow{"T001", "Blue in Green", "",
                                            (music() / "Blue.mp3").string(), "", "", "1", ""}));

  // Each rebuild keeps the one it replaces, and nothing else is left beside them.
  const std::string rebuilt = read_file(paths_.catalog_path);
  // The third rebuild replaces the kept copy with the second rebuild's book.
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(read_file(kept), rebuilt);
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(paths_.catalog_path.parent_path())) {
    names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  // Only the book and its previous copy remain in the folder.
  EXPECT_EQ(names, (std::vector<fs::path>{kept, paths_.catalog_path}));
}

TEST_F(SongBookRebuildTest, FailedWriteLeavesThePreviousSongBookByteIdentical) {
  for (int i = 0; i < 20; ++i) {
    touch(music() / ("Song " + std::to_string(i) + ".mp3"));
  }
  const auto left_in_folder = [&] {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(paths_.catalog_path.parent_path())) {
      names.push_back(entry.path());
    }
    return names;
  };
  write_previous(paths_.catalog_path,
                 {{"T001", "Song 1", "", (music() / "Song 1.mp3").string(), "", "", "1", ""}});
  const std::string valid_previous = read_file(paths_.catalog_path);
  Result<SyncReport> cut_short;
  {
    // File size is capped at half the previous book while limit is in scope. The 20-song book is
    // larger, so writing it fails, and the scope ends before the checks read files.
    testing::FileSizeLimit limit(valid_previous.size() / 2);
    cut_short = rebuild();
  }
  ASSERT_FALSE(cut_short);
  EXPECT_EQ(cut_short.error().kind(), CoreError::Kind::Io);
  EXPECT_THAT(cut_short.error().text(),
              StartsWith("Cannot write " + paths_.catalog_path.string() + ": "));
  // The failed write leaves the previous book byte for byte.
  EXPECT_EQ(read_file(paths_.catalog_path), valid_previous);
  // No temporary file is left beside the book.
  EXPECT_EQ(left_in_folder(), std::vector<fs::path>{paths_.catalog_path});
}

}  // namespace
}  // namespace cuelark
