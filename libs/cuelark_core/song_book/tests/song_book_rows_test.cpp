// What every reading of the Song Book shares, row by row: headers by canonical field, a
// workbook cell's text, a row turned into an entry, and a CSV failure in the Song Book's words.

#include "cuelark/core/song_book/catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cuelark/testing/temp_dir.h"

namespace cuelark {
namespace {

using testing::ScopedEnv;

// Headers match after trimming the ends (ideographic space included) and collapsing inner runs of
// white space, and English headers match in any case. "Title(EN)" without its space fails, and so
// does a bare "Path". An ideographic space inside a Chinese header fails, and so does lowercased
// Latin text in one ("歌曲id").
TEST(CanonicalField, RecognisesEnglishAndChineseHeaders) {
  struct Case {
    std::string header;
    std::optional<std::string> field;
  };
  const Case cases[] = {
      {"Song ID", "song_id"},
      {"Title", "title"},
      {"Title (EN)", "title_en"},
      {"Audio Path", "path"},
      {"BPM", "bpm"},
      {"Key", "key"},
      {"Show Order", "show_order"},
      {"Notes", "notes"},
      {"TITLE (EN)", "title_en"},
      {" Song   ID ", "song_id"},
      {"song\tid", "song_id"},
      {"\u3000Song ID\u3000", "song_id"},
      {"Project Path", "path"},
      {"Title(EN)", std::nullopt},
      {"Path", std::nullopt},
      {"path", std::nullopt},
      {"", std::nullopt},
      {"歌曲ID", "song_id"},
      {"歌曲 ID", "song_id"},
      {"歌曲id", std::nullopt},
      {"Logic 工程路径", "path"},
      {"logic工程路径", std::nullopt},
      {"素材路径", "path"},
      {"歌名", "title"},
      {"英文名", "title_en"},
      {"调", "key"},
      {"演出序号", "show_order"},
      {"备注", "notes"},
      {"歌曲\u3000ID", std::nullopt},
  };
  // One body covers every case, so the trace names the header that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(canonical_field(c.header), c.field);
  }
}

// Numbers print in decimal with no exponent, and whole values drop their ".0". Dates print their
// serial day count. Plain text is trimmed, no-break space included, while ISO date-time text keeps
// its spaces. Errors and empty cells give empty text.
TEST(CellText, WritesEachKindAsTheSongBookHoldsIt) {
  // The texts are literals, which outlive the cells that view them.
  const auto cell = [](xlsx::CellKind kind, double number = 0, std::string_view text = {}) {
    xlsx::Cell c;
    c.kind = kind;
    c.number = number;
    c.text = text;
    return c;
  };
  // The helper fills only number and text, so the integer and boolean payloads are set afterwards.
  xlsx::Cell integer = cell(xlsx::CellKind::Integer);
  integer.integer = -42;
  xlsx::Cell yes = cell(xlsx::CellKind::Boolean);
  yes.boolean = true;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    xlsx::Cell cell;
    std::string text;
  };
  // Worked: 1e300 lies past int64 and prints as its maximum, -1e19 prints as the minimum, -0.0
  // prints as "0", and 1.5e-7 prints as 0.00000015 rather than in exponent form.
  const Case cases[] = {
      {"integer", integer, "-42"},
      {"whole float", cell(xlsx::CellKind::Number, 120.0), "120"},
      {"negative zero", cell(xlsx::CellKind::Number, -0.0), "0"},
      {"above int64", cell(xlsx::CellKind::Number, 1e300), "9223372036854775807"},
      {"below int64", cell(xlsx::CellKind::Number, -1e19), "-9223372036854775808"},
      {"fraction", cell(xlsx::CellKind::Number, 120.5), "120.5"},
      {"shortest", cell(xlsx::CellKind::Number, 0.1), "0.1"},
      {"no exponent", cell(xlsx::CellKind::Number, 1.5e-7), "0.00000015"},
      {"infinity", cell(xlsx::CellKind::Number, inf), "inf"},
      {"minus infinity", cell(xlsx::CellKind::Number, -inf), "-inf"},
      {"not a number", cell(xlsx::CellKind::Number, std::nan("")), "NaN"},
      {"date day count", cell(xlsx::CellKind::Date, 45000), "45000"},
      {"date with time", cell(xlsx::CellKind::Date, 45000.25), "45000.25"},
      {"text trimmed", cell(xlsx::CellKind::Text, 0, "\u00A0 Night Drive \n"), "Night Drive"},
      {"iso text as stored", cell(xlsx::CellKind::DateTimeText, 0, " 2024-05-01T20:30 "),
       " 2024-05-01T20:30 "},
      {"boolean", yes, "true"},
      {"false", cell(xlsx::CellKind::Boolean), "false"},
      {"error", cell(xlsx::CellKind::Error, 0, "#N/A"), ""},
      {"empty", cell(xlsx::CellKind::Empty), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cell_text(c.cell), c.text);
  }
}

// Only a tilde at the very start counts. It and any tildes and slashes right after it give way to
// HOME joined by a single slash, so "~bob" names no other user and "~~//a.mp3" becomes
// /home/op/a.mp3. A backslash is not a separator, and an empty HOME leaves a relative path.
TEST(EntryFromMap, ExpandsALeadingTildeUnderTheHomeFolder) {
  struct Case {
    std::optional<std::string> home;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/op", "~/Music/a.mp3", "/home/op/Music/a.mp3"},
      {"/home/op", "~~//a.mp3", "/home/op/a.mp3"},
      {"/home/op", "~bob/a.mp3", "/home/op/bob/a.mp3"},
      {"/home/op", "~", "/home/op/"},
      {"/home/op/", "~/a.mp3", "/home/op/a.mp3"},
      {"/home/op", "~\\a.mp3", "/home/op/\\a.mp3"},
      {"", "~/Music/a.mp3", "Music/a.mp3"},
      {"/home/op", "Music/a.mp3", "Music/a.mp3"},
      {"/home/op", "/Volumes/A/a~.mp3", "/Volumes/A/a~.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " with HOME=" + c.home.value_or("(unset)"));
    ScopedEnv home("HOME", c.home);
    RowFields fields;
    fields.set("song_id", "T001");
    fields.set("path", c.path);
    auto entry = entry_from_map(fields);
    // The result nests twice: the outer level fails only for a refused row, and the inner is empty
    // for a skipped row. A kept entry needs both.
    ASSERT_TRUE(entry && *entry);
    EXPECT_EQ((*entry)->path.native(), c.expected);
  }
}

// Rows with an empty Song ID, a Song ID starting with '#', or an empty path are skipped. The '#'
// check wins, so such a row naming a Logic project is skipped, not refused. A refusal needs the
// exact lowercase ".logicx" extension, with or without a trailing slash. ".LOGICX" and a bare
// ".logicx" name are kept.
TEST(EntryFromMap, SkipsRowsWithoutIdOrPathAndRefusesLogicProjects) {
  struct Case {
    std::string song_id;
    std::string path;
    enum { Kept, Skipped, Refused } outcome;
  };
  const Case cases[] = {
      {"", "a.mp3", Case::Skipped},
      {"#T001", "a.mp3", Case::Skipped},
      {"#T001", "Sets/Intro.logicx", Case::Skipped},
      {"T001", "", Case::Skipped},
      {"T001", "Sets/Intro.logicx", Case::Refused},
      {"T001", "Sets/Intro.logicx/", Case::Refused},
      {"T001", "Sets/Intro.LOGICX", Case::Kept},
      {"T001", "Sets/.logicx", Case::Kept},
      {"T001", "a.mp3", Case::Kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.song_id + " " + c.path);
    RowFields fields;
    fields.set("song_id", c.song_id);
    fields.set("path", c.path);
    auto entry = entry_from_map(fields);
    switch (c.outcome) {
      case Case::Kept:
        ASSERT_TRUE(entry && *entry);
        EXPECT_EQ((*entry)->title, c.song_id);  // no title: the Song ID stands in
        break;
      case Case::Skipped:
        ASSERT_TRUE(entry);
        EXPECT_FALSE(*entry);
        break;
      case Case::Refused:
        ASSERT_FALSE(entry);
        // The refusal quotes the path exactly as the row wrote it.
        EXPECT_EQ(
            entry.error().display_text(),
            fmt::format("Internal: '{}' is a Logic project — booth edition supports MP3/WAV only",
                        c.path));
        break;
    }
  }
}

// libcsv's column-count message becomes an Internal content error that names the file and points
// to the workbook. A memory failure is reported as IO, prefixed with the file's path.
TEST(CsvErr, ColumnMismatchIsContentEverythingElseIo) {
  EXPECT_EQ(
      csv_err("found record with 3 fields, but the previous record has 2 fields", "/b/Book.csv")
          .display_text(),
      "Internal: CSV column mismatch: found record with 3 fields, but the previous record has 2 "
      "fields\nFile: /b/Book.csv\nUse catalogs/Song Book.xlsx for the Song Book.");
  EXPECT_EQ(csv_err("memory exhausted while increasing buffer size", "/b/Book.csv").display_text(),
            "IO: CSV /b/Book.csv: memory exhausted while increasing buffer size");
}

}  // namespace
}  // namespace cuelark
