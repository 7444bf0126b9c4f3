/*
 * Tests how the catalog configuration is loaded from JSON and saved back, and how home_folder and
 * expand_path behave. Each load test writes text to a temporary file, calls CatalogConfig::load,
 * and then checks one of two things: the loaded value against the config helper, or the error's
 * display text, which puts the error kind in front of the reader's message. Save tests read the
 * written bytes back and count folder entries, so a temporary file left behind would show up. The
 * in-place save tests first stop the folder from taking new files for an unprivileged user, and
 * they skip when no such user is available or the user could still add files.
 */
#include "cuelark/core/song_book/catalog_config.h"

#include <gtest/gtest.h>

#include "cuelark/testing/killed_saves.h"
#include "cuelark/testing/temp_dir.h"
#include "cuelark/testing/unprivileged_user.h"

namespace cuelark {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The file names are fixed at "c.xlsx" and "s.xlsx". The defaults "T", 3 and true are also what
// load gives when a file leaves those fields out, as the first case shows.
CatalogConfig config(std::vector<std::string> audio_dirs, std::string id_prefix = "T",
                     std::uint32_t id_digits = 3, bool dedupe_by_title = true) {
  return {.audio_dirs = std::move(audio_dirs),
          .catalog_file = "c.xlsx",
          .show_file = "s.xlsx",
          .id_prefix = std::move(id_prefix),
          .id_digits = id_digits,
          .dedupe_by_title = dedupe_by_title};
}

TEST(CatalogConfigTest, LoadAcceptsOnlyTheStrictForm) {
  struct Case {
    std::string text;
    std::string error;  // the reader's text; empty: loads as `expected`
    CatalogConfig expected = {};
  };
  // Many cases share this text. "{" plus this text is 45 bytes, so a value after ,"id_digits":
  // starts at column 59. "-1" therefore ends at column 60, and "4294967296", one past the u32
  // maximum, ends at 68; these are the columns the errors name.
  const std::string files = R"("catalog_file":"c.xlsx","show_file":"s.xlsx")";
  // Unknown keys are ignored, including id_Digits, which differs only in case, and so is blank
  // text after the value. A duplicate-field error points at the end of the second key, which ends
  // at column 30 in both orders; this shows logicx_dirs is read as another name for audio_dirs. An
  // array gives the fields in order: three elements are enough and the rest take their defaults,
  // while a seventh element counts as trailing characters.
  const Case cases[] = {
      {"{" + files + "}", "", config({})},
      {R"({"audio_dirs":["~/A","/B"],"catalog_file":"c.xlsx","show_file":"s.xlsx",)"
       R"("id_prefix":"","id_digits":0,"dedupe_by_title":false})",
       "", config({"~/A", "/B"}, "", 0, false)},
      {"{\"logicx_dirs\":[\"~/L\"]," + files + "}", "", config({"~/L"})},
      {"{\"theme\":{\"a\":[1,null]},\"x\":[{}],\"id_Digits\":\"q\"," + files + "}\n\t ", "",
       config({})},
      {R"({"audio_dirs":[],"logicx_dirs":[],"catalog_file":"c","show_file":"s"})",
       "duplicate field `audio_dirs` at line 1 column 30"},
      {R"({"logicx_dirs":[],"audio_dirs":[]})", "duplicate field `audio_dirs` at line 1 column 30"},
      {"{}", "missing field `catalog_file` at line 1 column 2"},
      {R"({"catalog_file":"c"})", "missing field `show_file` at line 1 column 20"},
      {"{" + files + ",\"id_digits\":-1}",
       "invalid value: integer `-1`, expected u32 at line 1 column 60"},
      {"{" + files + ",\"id_digits\":3.5}",
       "invalid type: floating point `3.5`, expected u32 at line 1 column 61"},
      {"{" + files + ",\"id_digits\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column "
       "68"},
      {"{" + files + ",\"id_digits\":\"3\"}",
       "invalid type: string \"3\", expected u32 at line 1 column 61"},
      {"{" + files + ",\"dedupe_by_title\":null}",
       "invalid type: null, expected a boolean at line 1 column 68"},
      {R"({"audio_dirs":null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {"[]",
       "invalid length 1, expected struct CatalogConfig with 6 elements"
       " at line 1 column 2"},
      {R"([[],"c"])",
       "invalid length 2, expected struct CatalogConfig"
       " with 6 elements at line 1 column 8"},
      {R"([[],"c.xlsx","s.xlsx"])", "", config({})},
      {R"([["/A"],"c.xlsx","s.xlsx","X",5,false])", "", config({"/A"}, "X", 5, false)},
      {R"([["/A"],"c","s","X",5,false,1])", "trailing characters at line 1 column 29"},
      {R"(["c.xlsx","s.xlsx"])",
       "invalid type: string \"c.xlsx\", expected a sequence"
       " at line 1 column 9"},
      {R"("c.xlsx")",
       "invalid type: string \"c.xlsx\", expected struct"
       " CatalogConfig at line 1 column 8"},
  };
  // One file is rewritten for every case, so each load sees only that case's text.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(dir / "config.catalog.json", c.text);
    const auto loaded = CatalogConfig::load(dir / "config.catalog.json");
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().display_text();
      EXPECT_EQ(*loaded, c.expected);
    } else {
      ASSERT_FALSE(loaded.has_value());
      // Every JSON error has kind Internal. Its display text puts "Internal: " before "Invalid
      // config JSON: " and the reader's own message.
      EXPECT_EQ(loaded.error().display_text(), "Internal: Invalid config JSON: " + c.error);
    }
  }
}

TEST(CatalogConfigTest, TextAfterTheValueIsRefused) {
  TempDir dir;
  // The object followed by one space is 37 bytes, so every trailing text starts at column 38, and
  // that is where each error points. A byte-order mark there is refused like any other text.
  for (const char* trailing : {"x", "{}", ",", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(trailing);
    write_file(dir / "c.json", std::string(R"({"catalog_file":"c","show_file":"s"} )") + trailing);
    const auto loaded = CatalogConfig::load(dir / "c.json");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), CoreError::Kind::Internal);
    EXPECT_TRUE(loaded.error().text().starts_with("Invalid config JSON: "));
    EXPECT_TRUE(loaded.error().text().ends_with(" at line 1 column 38")) << loaded.error().text();
  }
}

TEST(CatalogConfigTest, LoadReportsUnreadableFilesAsIo) {
  TempDir dir;
  // The value holds a byte that is not valid UTF-8. It is refused while the file is read, so it is
  // an IO error rather than invalid JSON.
  write_file(dir / "latin1.json", "{\"catalog_file\":\"caf\xE9\",\"show_file\":\"s\"}");
  const struct {
    std::filesystem::path path;
    std::string reason;
  } cases[] = {
      {dir / "missing.json", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir / "latin1.json", "stream did not contain valid UTF-8"},
  };
  // Each case is a missing path, a folder, or undecodable text. All give kind IO, with "Cannot
  // read config", the path, and the system's reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto loaded = CatalogConfig::load(c.path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display_text(),
              "IO: Cannot read config " + c.path.string() + ": " + c.reason);
  }
}

TEST(CatalogConfigTest, SaveWritesTheIndentedFormAndLoadsBackEqual) {
  TempDir dir;
  // The folders "new" and "deeper" do not exist yet; save has to create them.
  const auto path = dir / "new" / "deeper" / "config.catalog.json";
  const CatalogConfig saved{.audio_dirs = {"~/Music/Set 1", "/Volumes/A \"B\"\\"},
                            .catalog_file = "Song Book.xlsx",
                            .show_file = "Live Show.xlsx",
                            .id_prefix = "歌",
                            .id_digits = 4294967295,
                            .dedupe_by_title = false};
  // The expected text is indented by two spaces, with the keys in a fixed order and no final
  // newline. Quotes and backslashes inside values are escaped, non-ASCII text is written as it is,
  // and the u32 maximum survives the round trip.
  ASSERT_TRUE(saved.save(path).has_value());
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"audio_dirs\": [\n"
            "    \"~/Music/Set 1\",\n"
            "    \"/Volumes/A \\\"B\\\"\\\\\"\n"
            "  ],\n"
            "  \"catalog_file\": \"Song Book.xlsx\",\n"
            "  \"show_file\": \"Live Show.xlsx\",\n"
            "  \"id_prefix\": \"歌\",\n"
            "  \"id_digits\": 4294967295,\n"
            "  \"dedupe_by_title\": false\n"
            "}");
  EXPECT_EQ(CatalogConfig::load(path).value(), saved);

  // Saving again replaces the file; an empty list is "[]".
  ASSERT_TRUE(config({}).save(path).has_value());
  EXPECT_EQ(
      read_file(path),
      "{\n  \"audio_dirs\": [],\n  \"catalog_file\": \"c.xlsx\",\n  \"show_file\": \"s.xlsx\","
      "\n  \"id_prefix\": \"T\",\n  \"id_digits\": 3,\n  \"dedupe_by_title\": true\n}");
  EXPECT_EQ(CatalogConfig::load(path).value(), config({}));
  // The folder holds one entry, so the second save left no temporary file beside the config.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(CatalogConfigTest, OlderFolderNameIsReadButSavedUnderTheCurrentOne) {
  TempDir dir;
  write_file(dir / "c.json",
             R"({"logicx_dirs":["~/L"],"catalog_file":"c.xlsx","show_file":"s.xlsx"})");
  // Loading and saving back with no change in between is enough to rename the key, because the
  // loaded value keeps the list only as audio_dirs.
  ASSERT_TRUE(CatalogConfig::load(dir / "c.json").value().save(dir / "c.json").has_value());
  const std::string text = read_file(dir / "c.json");
  EXPECT_TRUE(text.starts_with("{\n  \"audio_dirs\": [\n    \"~/L\"\n  ],\n")) << text;
  EXPECT_EQ(text.find("logicx_dirs"), std::string::npos);
}

TEST(CatalogConfigTest, SaveFailuresNameThePathAndKeepTheOldFile) {
  TempDir dir;
  write_file(dir / "file", "not a folder");
  // The would-be parent is a regular file, so the folder cannot be made, and the error names that
  // file.
  const auto blocked = config({}).save(dir / "file" / "config.json");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(blocked.error().text().starts_with("Cannot create directory " +
                                                 (dir / "file").string() + ": "))
      << blocked.error().text();

  std::filesystem::create_directory(dir / "folder");
  // Saving onto the path of an existing folder fails at the write step, and the error names that
  // path.
  const auto onto_folder = config({}).save(dir / "folder");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_EQ(onto_folder.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(onto_folder.error().text().starts_with("Cannot write config " +
                                                     (dir / "folder").string() + ": "))
      << onto_folder.error().text();

  // 0xFF is never valid in UTF-8, so serialization fails before anything is written. The error
  // kind is therefore Internal, not IO.
  const auto bad_text = config({"\xFF"}).save(dir / "config.json");
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().kind(), CoreError::Kind::Internal);
  EXPECT_TRUE(bad_text.error().text().starts_with("Cannot serialize config: "));

  // Nothing but the two entries made above: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The data folder of an administrator's install, where the operator may change the file but
// not add one: the configuration is written in place.
TEST(CatalogConfigTest, SaveIntoAFolderThatTakesNoNewFileWritesTheFileInPlace) {
  TempDir dir;
  const auto path = dir / "data" / "config.catalog.json";
  // The file must exist before the folder is locked, because afterwards no new file can be made
  // there.
  ASSERT_TRUE(config({"~/Old"}).save(path).has_value());
  testing::lock_folder_around(dir.path(), path);
  const testing::UnprivilegedUser user;
  if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
  // If this user can still add files, a save through a new file would also pass and the test would
  // prove nothing, so it is skipped.
  if (testing::can_add_files(path.parent_path())) GTEST_SKIP() << "this user may add any file";
  ASSERT_TRUE(config({"~/Music"}).save(path).has_value());
  EXPECT_EQ(CatalogConfig::load(path).value(), config({"~/Music"}));
  // Exactly one entry remains: the save rewrote the existing file rather than placing a new one
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// A save in place killed at any point leaves the old record or the new one, never an empty or
// cut file; a shorter record over a longer one is followed by white space, which reads.
TEST(CatalogConfigTest, ASaveInPlaceKilledPartWayLeavesTheOldRecordOrTheNew) {
  TempDir dir;
  const auto path = dir / "data" / "config.catalog.json";
  // The second record has more folders and a longer prefix, so saving the first record over it
  // shrinks the text.
  const CatalogConfig records[] = {
      config({"~/Music"}),
      config({"~/Music", "/media/operator/Show Drive/Second Set"}, "SONG-", 5, false)};
  // The short record is saved to a separate, fresh file to capture its plain text without any
  // padding.
  ASSERT_TRUE(records[0].save(dir / "plain.json").has_value());
  const std::string short_text = read_file(dir / "plain.json");
  // The long record is written first, so the file at path starts at the longest size either record
  // needs.
  ASSERT_TRUE(records[1].save(path).has_value());
  const std::size_t long_size = read_file(path).size();
  testing::lock_folder_around(dir.path(), path);
  const testing::UnprivilegedUser user;
  if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
  if (testing::can_add_files(path.parent_path())) GTEST_SKIP() << "this user may add any file";

  // kill_during_saves gets 200, a save that alternates between the two records by the parity of n,
  // and a check. The check returns an empty string when the file loads and equals either record;
  // otherwise it returns the load error or a note.
  const std::string problem = testing::kill_during_saves(
      200, [&](int n) { return records[n % 2].save(path).has_value(); },
      [&]() -> std::string {
        const auto left = CatalogConfig::load(path);
        if (!left) return left.error().display_text();
        return *left == records[0] || *left == records[1] ? "" : "a record never saved";
      });
  EXPECT_EQ(problem, "");
  ASSERT_TRUE(records[0].save(path).has_value());
  // An in-place save of the shorter record keeps the file at the long record's size. The
  // difference, long_size minus the short size, is filled with spaces after the text, and the load
  // below still reads the first record.
  EXPECT_EQ(read_file(path), short_text + std::string(long_size - short_text.size(), ' '));
  EXPECT_EQ(CatalogConfig::load(path).value(), records[0]);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(CatalogConfigTest, HomeFolderIsHomeElseUserProfileElseDot) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::string expected;
  };
  // A std::nullopt case stands for an unset variable. A set but empty HOME still wins over
  // USERPROFILE, so only an unset HOME falls through, and "." is used only when neither variable
  // is set.
  const Case cases[] = {
      {"/home/op", "C:\\Users\\op", "/home/op"},
      {"", "C:\\Users\\op", ""},
      {std::nullopt, "C:\\Users\\op", "C:\\Users\\op"},
      {std::nullopt, "", ""},
      {std::nullopt, std::nullopt, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const ScopedEnv home("HOME", c.home);
    const ScopedEnv profile("USERPROFILE", c.profile);
    EXPECT_EQ(home_folder(), c.expected);
  }
}

TEST(CatalogConfigTest, ExpandPathPutsTildeUnderTheHomeFolder) {
  struct Case {
    std::string home;
    std::string configured;
    std::string expected;
  };
  // Blank at both ends is trimmed, including U+3000 and tabs. Only "~" alone or followed by "/" is
  // expanded, and every slash or backslash after "~/" is dropped before the join, so "~//x" and
  // "~/\x" both give /home/op/x. A home ending in "/" gets no second slash, and "~" alone keeps a
  // trailing slash. "~bob/x" and "~\x" stay as written, and with an empty home "~/x" becomes the
  // relative path "x".
  const Case cases[] = {
      {"/home/op", "  ~/Music/Set 1  ", "/home/op/Music/Set 1"},
      {"/home/op", "\u3000\t~/x\n", "/home/op/x"},
      {"/home/op", "~//x", "/home/op/x"},
      {"/home/op", "~/\\x", "/home/op/x"},
      {"/home/op", "~", "/home/op/"},
      {"/home/op", "~/", "/home/op/"},
      {"/home/op/", "~/x", "/home/op/x"},
      {"", "~/x", "x"},
      {"", "~", ""},
      {"/home/op", "~bob/x", "~bob/x"},
      {"/home/op", "~\\x", "~\\x"},
      {"/home/op", " /Volumes/A ", "/Volumes/A"},
      {"/home/op", "Song Book/x.xlsx", "Song Book/x.xlsx"},
      {"/home/op", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(expand_path(c.configured).string(), c.expected);
  }
}

}  // namespace
}  // namespace cuelark
