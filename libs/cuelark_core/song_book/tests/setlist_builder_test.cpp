/*
 * Tests how a live show setlist is built from a Song Book CSV. The fixture lays out a temporary
 * song book folder, which is also the only audio folder, writes the catalog CSV from Row values,
 * and can create short playable WAV files. build_show_from_catalog reads the catalog and keeps
 * rows whose Show Order starts with a number. It then sorts those rows, checks each audio file,
 * and on success writes the Setlist sheet of the show workbook. The tests check the slot order and
 * formats, the cells written, the error that lists every problem by position, and that a failed
 * build leaves the setlists folder uncreated.
 */
#include "cuelark/core/song_book/setlist_builder.h"

#include <sndfile.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/temp_dir.h"
#include "song_book/tests/xlsx_test_support.h"

namespace cuelark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Row {
  std::string song_id;
  std::string title;
  std::string file;  // under the audio folder, or an absolute path
  std::string show_order;
};

class SetlistBuilderTest : public ::testing::Test {
 protected:
  // All four paths sit under one temporary folder. Neither the catalog folder nor the setlists
  // folder is created here, so a setlists folder exists only if a build or a test makes it.
  SetlistBuilderTest() {
    paths_.song_book_dir = dir_ / "Song Book";
    paths_.audio_dirs = {paths_.song_book_dir};
    paths_.catalog_path = paths_.song_book_dir / "catalogs" / "Song Book.csv";
    paths_.show_path = paths_.song_book_dir / "setlists" / "Live Show.xlsx";
  }

  fs::path audio(const std::string& name) const { return paths_.song_book_dir / name; }

  // A short song that plays, under any name: the content says WAV, whatever the name says.
  fs::path playable(const std::string& name) const {
    fs::create_directories(paths_.song_book_dir);
    // The content is always WAV, so a name ending in .mp3 shows whether the format comes from the
    // name or from the content.
    testing::write_wav16(audio(name), testing::tone(0.05, 440, 8000, 1));
    return audio(name);
  }

  // The Song Book as a CSV file; files whose name ends in an audio extension are created.
  void song_book(const std::vector<Row>& rows) const {
    std::string csv = "Song ID,Title,Audio Path,Show Order\n";
    for (const Row& row : rows) {
      // Only the audio path is quoted, so Song IDs, titles and show orders here must not contain a
      // comma, quote or line break. audio() joins the file under the song book folder, and an
      // absolute file replaces that folder.
      csv += row.song_id + "," + row.title + ",\"" + audio(row.file).string() + "\"," +
             row.show_order + "\n";
    }
    write_file(paths_.catalog_path, csv);
  }

  TempDir dir_;
  ResolvedCatalogPaths paths_;
};

TEST(ShowOrderNumberTest, ReadsTheLeadingUnsignedNumber) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  };
  // Blank at either end is skipped, including U+3000 and U+00A0. ASCII digits are then read up to
  // the first other character, so "3rd", "3.5" and "2, 4" give their first number. A sign or any
  // other leading character gives nothing, and so does a value above 4294967295; "0004294967295"
  // still fits because leading zeros add nothing.
  const Case cases[] = {
      {"3", 3},
      {" 12 ", 12},
      {"\u3000\t12\u00A0", 12},
      {"007", 7},
      {"0", 0},
      {"3rd", 3},
      {"3.5", 3},
      {"2, 4", 2},
      {"4294967295", 4294967295U},
      {"0004294967295", 4294967295U},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a1", std::nullopt},
      {"#3", std::nullopt},
      {"+3", std::nullopt},
      {"-1", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"\uFF13", std::nullopt},  // a full-width digit is not an ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(show_order_number(c.text), c.expected);
  }
}

TEST_F(SetlistBuilderTest, OrdersByNumberThenSongIdBytes) {
  for (const char* name :
       {"ten.mp3", "two.mp3", "one.wav", "zero.MP3", "a.mp3", "b.mp3", "c.mp3"}) {
    playable(name);
  }
  // Orders 0, 1, 2 and 10 sort as numbers, not as text. Four rows share 2 ("2", "2", "2nd", "02")
  // and are ordered by Song ID bytes: S2 < T002 < T010 < t001, since 'S' < 'T' < 't'. The rows
  // with "x" and "" have no number and are dropped, and a.mp3 serving three rows causes no
  // problem. Positions 1 to 7 follow the sorted order.
  song_book({
      {"S10", "Ten", "ten.mp3", "10"},
      {"S2", "Two", "two.mp3", "2"},
      {"S1", "One", "one.wav", " 1 "},
      {"S0", "Zero", "zero.MP3", "0"},
      {"t001", "A", "a.mp3", "2"},
      {"T010", "B", "b.mp3", "2nd"},
      {"T002", "C", "c.mp3", "02"},
      {"OUT", "Out", "a.mp3", "x"},
      {"EMPTY", "Empty", "a.mp3", ""},
  });
  auto show = build_show_from_catalog(paths_);
  ASSERT_TRUE(show) << show.error().display_text();

  // Every file holds WAV content, yet names ending in .mp3 or .MP3 give Mp3. So the slot's format
  // follows the extension, regardless of case.
  const std::vector<ShowSlot> expected = {
      {"S0", "Zero", audio("zero.MP3").string(), 1, AudioFileFormat::Mp3},
      {"S1", "One", audio("one.wav").string(), 2, AudioFileFormat::Wav},
      {"S2", "Two", audio("two.mp3").string(), 3, AudioFileFormat::Mp3},
      {"T002", "C", audio("c.mp3").string(), 4, AudioFileFormat::Mp3},
      {"T010", "B", audio("b.mp3").string(), 5, AudioFileFormat::Mp3},
      {"t001", "A", audio("a.mp3").string(), 6, AudioFileFormat::Mp3},
      {"S10", "Ten", audio("ten.mp3").string(), 7, AudioFileFormat::Mp3},
  };
  EXPECT_EQ(show->slots, expected);
  // The title is "Show_" followed by a date in four-two-two digit form.
  EXPECT_THAT(show->title, ::testing::MatchesRegex("Show_[0-9]{4}-[0-9]{2}-[0-9]{2}"));
}

TEST_F(SetlistBuilderTest, WritesTheSetlistSheetReplacingTheOldOne) {
  playable("a.mp3");
  playable("b.wav");
  song_book({{"T002", "Bee", "b.wav", "20"}, {"T001", "Ay", "a.mp3", "5"}});
  // The old file is not a workbook, yet the build replaces it without reading it.
  write_file(paths_.show_path, "an older setlist the operator printed");

  auto show = build_show_from_catalog(paths_);
  ASSERT_TRUE(show) << show.error().display_text();

  const auto cells = testing::sheet_cells(paths_.show_path, "Setlist");
  std::vector<std::string> refs;
  refs.reserve(cells.size());
  for (const auto& [ref, cell] : cells) {
    refs.push_back(ref);
  }
  // Rows 3 and 4 and columns C and D of the song rows stay empty.
  EXPECT_THAT(refs, ::testing::UnorderedElementsAre("A1", "B1", "A2", "B2", "A5", "B5", "C5", "D5",
                                                    "A6", "B6", "A7", "B7"));
  ASSERT_EQ(cells.size(), 12U);
  EXPECT_EQ(cells.at("A1").text, "Show Name");
  EXPECT_EQ(cells.at("A2").text, "Show Date");
  EXPECT_EQ(cells.at("B2").kind, xlsx::CellKind::Text);
  EXPECT_THAT(cells.at("B2").text, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
  // The show name in B1 is "Show_" joined to the date text in B2, and show->title matches it.
  EXPECT_EQ(cells.at("B1").text, "Show_" + cells.at("B2").text);
  EXPECT_EQ(show->title, cells.at("B1").text);
  EXPECT_EQ(cells.at("A5").text, "#");
  EXPECT_EQ(cells.at("B5").text, "Song ID");
  EXPECT_EQ(cells.at("C5").text, "Title (optional)");
  EXPECT_EQ(cells.at("D5").text, "Notes");
  // Column A holds the positions as numbers, not the Show Order values.
  EXPECT_EQ(cells.at("A6").kind, xlsx::CellKind::Integer);
  // The rows come out as T001 (order 5) then T002 (order 20), numbered 1 and 2.
  EXPECT_EQ(cells.at("A6").integer, 1);
  EXPECT_EQ(cells.at("A7").kind, xlsx::CellKind::Integer);
  EXPECT_EQ(cells.at("A7").integer, 2);
  EXPECT_EQ(cells.at("B6").text, "T001");
  EXPECT_EQ(cells.at("B7").text, "T002");
  // Only the header row of the song table is bold.
  EXPECT_EQ(testing::bold_cells(paths_.show_path), (std::set<std::string>{"A5", "B5", "C5", "D5"}));

  // Only the setlist itself is left in its folder: no temporary file.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(paths_.show_path.parent_path())) {
    left.push_back(entry.path());
  }
  EXPECT_EQ(left, std::vector<fs::path>{paths_.show_path});
}

TEST_F(SetlistBuilderTest, ValidationListsEveryProblemByPosition) {
  playable("first.mp3");
  fs::create_directories(audio("folder.mp3"));
  write_file(audio("song.m4a"), "");
  write_file(audio("song.mp3.bak"), "");
  // Show orders 5 to 40 give positions 1 to 5, the numbers the errors use. A folder named like an
  // MP3 is reported as a missing file, and song.m4a and song.mp3.bak fail on their final
  // extension. The valid first song yields no line, and all four problems are listed rather than
  // stopping at the first.
  song_book({
      {"T1", "First", "first.mp3", "5"},
      {"T2", "Gone", "gone.mp3", "10"},
      {"T3", "Folder", "folder.mp3", "20"},
      {"T4", "Aac", "song.m4a", "30"},
      {"T5", "Backup", "song.mp3.bak", "40"},
  });
  auto show = build_show_from_catalog(paths_);
  ASSERT_FALSE(show);
  EXPECT_EQ(show.error().kind(), CoreError::Kind::Internal);
  EXPECT_EQ(show.error().text(),
            "Setlist validation failed:\n  - Song 2 file missing: " + audio("gone.mp3").string() +
                "\n  - Song 3 file missing: " + audio("folder.mp3").string() +
                "\n  - Song 4 is not MP3/WAV: " + audio("song.m4a").string() +
                "\n  - Song 5 is not MP3/WAV: " + audio("song.mp3.bak").string());
  // Validation fails before the setlists folder is made.
  EXPECT_FALSE(fs::exists(paths_.show_path.parent_path()));
}

// Each file is opened as the audio thread opens it for a Load: one that it would refuse is
// named with the reason, and the songs around it that do play are not.
TEST_F(SetlistBuilderTest, ValidationNamesEverySongThatCannotBePlayed) {
  const testing::Samples t = testing::tone(0.3, 440, 44100);
  const auto mp3 = [&](const fs::path& p) { testing::write_mp3(p, t, {"-b", "128"}); };
  const std::string tag = testing::id3v2_tag(20000);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    const char* reason;  // nothing: the song plays
  };
  // Each writer leaves one kind of file, and reason is the text expected after its path. The cut
  // cases prepend a 20000-byte ID3v2 tag and then truncate the file. Cutting to 10000 bytes lands
  // inside the tag, while cutting to exactly the tag's size or 200 bytes past it leaves no whole
  // first frame. The WAV is cut to 30 bytes, inside its header, and FLAC content named .mp3 is
  // refused by its content.
  const Case cases[] = {
      {"good.mp3", mp3, nullptr},
      {"notes.mp3", [](auto& p) { write_file(p, "just some text, not audio\n"); },
       "unrecognised format: the content is neither WAV nor MP3"},
      // A frame header, then bytes that follow no frame.
      {"damaged.mp3", [](auto& p) { testing::write_damaged_mp3(p); },
       "damaged MP3: no frame in it can be played"},
      {"adpcm.wav",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM); },
       "WAV data in IMA ADPCM is not supported"},
      {"layer2.mp3", [](auto& p) { testing::write_mpeg_frames(p, 2); },
       "MPEG audio layer II is not supported, only layer III (MP3)"},
      {"flac.mp3",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_FLAC | SF_FORMAT_PCM_16); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"cut-in-tag.mp3",
       [&](auto& p) {
         mp3(p);
         testing::prepend(p, tag);
         fs::resize_file(p, tag.size() / 2);
       },
       "the file is cut short inside its ID3v2 tag"},
      {"cut-after-tag.mp3",
       [&](auto& p) {
         mp3(p);
         testing::prepend(p, tag);
         fs::resize_file(p, tag.size());
       },
       "the file is cut short before its first MP3 frame"},
      {"cut-in-first-frame.mp3",
       [&](auto& p) {
         mp3(p);
         testing::prepend(p, tag);
         fs::resize_file(p, tag.size() + 200);
       },
       "the file is cut short before its first MP3 frame"},
      {"cut-in-header.wav",
       [&](auto& p) {
         testing::write_wav16(p, t);
         fs::resize_file(p, 30);
       },
       "the file is cut short inside its WAV header"},
      {"good.wav", [&](auto& p) { testing::write_wav16(p, t); }, nullptr},
  };
  std::vector<Row> rows;
  std::string expected = "Setlist validation failed:";
  std::uint32_t position = 0;
  fs::create_directories(paths_.song_book_dir);
  // Each case's Show Order is its position, so the n-th case becomes Song n in the expected text.
  for (const auto& c : cases) {
    c.write(audio(c.name));
    ++position;
    rows.push_back({"T" + std::to_string(position), c.name, c.name, std::to_string(position)});
    if (c.reason != nullptr) {
      expected += fmt::format("\n  - Song {} cannot be played: {}: {}", position,
                              audio(c.name).string(), c.reason);
    }
  }
  // A missing file is only missing: a song yields one problem.
  rows.push_back({"T99", "Gone", "gone.mp3", "99"});
  expected +=
      fmt::format("\n  - Song {} file missing: {}", position + 1, audio("gone.mp3").string());
  // The missing file is at position 12, after the 11 cases.
  song_book(rows);

  auto show = build_show_from_catalog(paths_);
  ASSERT_FALSE(show);
  EXPECT_EQ(show.error().kind(), CoreError::Kind::Internal);
  EXPECT_EQ(show.error().text(), expected);
  EXPECT_FALSE(fs::exists(paths_.show_path.parent_path()));

  // Without the unplayable songs the same files build, and the setlist is written.
  rows.clear();
  rows.push_back({"T1", "Good", "good.mp3", "1"});
  rows.push_back({"T2", "Good", "good.wav", "2"});
  song_book(rows);
  auto good = build_show_from_catalog(paths_);
  ASSERT_TRUE(good) << good.error().display_text();
  EXPECT_EQ(good->slots.size(), 2U);
  EXPECT_TRUE(fs::exists(paths_.show_path));
}

// A recorder's file set aside at 64 GB and never filled is named from its first bytes: the
// build reads a bounded start of it, not the whole file, and the operator sees why.
TEST_F(SetlistBuilderTest, AnUnfilledRecordingIsNamedFromItsFirstBytes) {
  playable("good.wav");
  // 64 << 30 bytes is 64 GiB, far more than the build is allowed to read.
  testing::write_unfilled_wav(audio("unfilled.wav"), std::uintmax_t{64} << 30);
  song_book({{"T1", "Good", "good.wav", "1"}, {"T2", "Unfilled", "unfilled.wav", "2"}});
  const std::uint64_t before = testing::bytes_read_by_this_process();
  auto show = build_show_from_catalog(paths_);
  // The whole process read less than 1 MiB during the build, against a 64 GiB file.
  EXPECT_LT(testing::bytes_read_by_this_process() - before, std::uint64_t{1} << 20);
  ASSERT_FALSE(show);
  EXPECT_EQ(show.error().text(),
            fmt::format("Setlist validation failed:\n  - Song 2 cannot be played: {}: damaged WAV: "
                        "empty space where its sound data should start",
                        audio("unfilled.wav").string()));
}

TEST_F(SetlistBuilderTest, FailedBuildWritesNothing) {
  const std::string no_show_order =
      "No Show Order values in the Song Book.\nOpen catalogs/Song Book.xlsx, fill Show Order "
      "with 1, 2, 3\u2026, then click Build Live Show Setlist.";
  // The size counts bytes, and the ellipsis takes three of them in UTF-8.
  ASSERT_EQ(no_show_order.size(), 137U);
  playable("a.mp3");
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string expected;
  };
  // "", "first" and "-1" all lack a leading unsigned number, so that catalog gives the same error
  // as an empty one. The missing file is reported at position 1, its place among the kept rows.
  const Case cases[] = {
      {"no rows", {}, "Internal: " + no_show_order},
      {"no numbers",
       {{"T1", "A", "a.mp3", ""}, {"T2", "B", "a.mp3", "first"}, {"T3", "C", "a.mp3", "-1"}},
       "Internal: " + no_show_order},
      {"missing file",
       {{"T1", "A", "b.mp3", "1"}},
       "Internal: Setlist validation failed:\n  - Song 1 file missing: " + audio("b.mp3").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    song_book(c.rows);
    auto show = build_show_from_catalog(paths_);
    ASSERT_FALSE(show);
    EXPECT_EQ(show.error().display_text(), c.expected);
    EXPECT_FALSE(fs::exists(paths_.show_path.parent_path()));
  }

  // With the catalog file gone, reading fails as an IO error, and again no setlists folder is
  // made.
  fs::remove(paths_.catalog_path);
  auto show = build_show_from_catalog(paths_);
  ASSERT_FALSE(show);
  EXPECT_THAT(show.error().display_text(), ::testing::StartsWith("IO: Cannot read CSV "));
  EXPECT_FALSE(fs::exists(paths_.show_path.parent_path()));
}

TEST_F(SetlistBuilderTest, SetlistFolderThatCannotBeMadeIsAnIoError) {
  playable("a.mp3");
  song_book({{"T1", "A", "a.mp3", "1"}});
  // A regular file stands where the setlists folder must go, so creating the folder fails.
  write_file(paths_.song_book_dir / "setlists", "a file where the folder should be");
  auto show = build_show_from_catalog(paths_);
  ASSERT_FALSE(show);
  EXPECT_EQ(show.error().kind(), CoreError::Kind::Io);
  EXPECT_THAT(show.error().text(),
              ::testing::StartsWith("Cannot create directory " +
                                    (paths_.song_book_dir / "setlists").string() + ": "));
  // The blocking file is left with its content unchanged.
  EXPECT_EQ(read_file(paths_.song_book_dir / "setlists"), "a file where the folder should be");
}

}  // namespace
}  // namespace cuelark
