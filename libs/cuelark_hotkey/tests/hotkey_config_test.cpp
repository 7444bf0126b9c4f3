/*
 * Tests HotkeyConfig's file handling: loading from a JSON object or a positional array, the error
 * texts for bad content and failed reads, the summary line built from the modifier and keys, and
 * saving. Every load case writes through load_text into the same config.hotkey.json in a temporary
 * folder, so each case replaces the file left by the one before. The save tests check the exact
 * layout and that no extra file is left beside the saved one. They also check that, in a folder
 * that refuses new files, a save killed part way leaves a file that loads as one of the two
 * records.
 */
#include "cuelark/hotkey/hotkey_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>

#include "cuelark/testing/killed_saves.h"
#include "cuelark/testing/temp_dir.h"
#include "cuelark/testing/unprivileged_user.h"

namespace cuelark::hotkey {
namespace {

using cuelark::testing::read_file;
using cuelark::testing::TempDir;
using cuelark::testing::write_file;

base::Expected<HotkeyConfig> load_text(const TempDir& dir, std::string_view text) {
  write_file(dir / "config.hotkey.json", text);
  return HotkeyConfig::load(dir / "config.hotkey.json");
}

TEST(HotkeyConfigLoadTest, MissingKeysTakeTheirDefaultsAndTextsStayAsTyped) {
  struct Case {
    const char* name;
    const char* text;
    void (*change)(HotkeyConfig&);
  };
  // The array form is positional in the order save writes the keys: enabled, prev_key, next_key,
  // play_key, stop_key, require_modifier, modifier, debounce_ms, swallow_keys, debug; a shorter
  // array keeps the defaults for the rest. 2^64 - 1 is the largest debounce that loads; one more
  // is a content error below.
  const Case cases[] = {
      {"empty object", "{}", [](HotkeyConfig&) {}},
      {"empty array", " [ ] \n", [](HotkeyConfig&) {}},
      {"one key", "{\"prev_key\": \"F13\"}", [](HotkeyConfig& c) { c.prev_key = "F13"; }},
      {"no floor here", "{\"debounce_ms\": 0}", [](HotkeyConfig& c) { c.debounce_ms = 0; }},
      {"largest debounce", "{\"debounce_ms\": 18446744073709551615}",
       [](HotkeyConfig& c) { c.debounce_ms = 18446744073709551615ULL; }},
      {"unknown keys skipped",
       "{\"theme\": [1, 2], \"x\": {\"y\": [null, 1.5e3]}, \"debug\": true}",
       [](HotkeyConfig& c) { c.debug = true; }},
      {"escapes undone, nothing trimmed",
       "{\"modifier\": \" \\u00dcber\\n\", \"stop_key\": \"kp5 \"}",
       [](HotkeyConfig& c) {
         c.modifier = " Über\n";
         c.stop_key = "kp5 ";
       }},
      {"short array", "[false, \"a\", \"b\"]",
       [](HotkeyConfig& c) {
         c.enabled = false;
         c.prev_key = "a";
         c.next_key = "b";
       }},
      {"full array",
       "[false, \"f13\", \"f14\", \"f15\", \"f16\", false, \"ctrl\", 80, false, true]",
       [](HotkeyConfig& c) {
         // The aggregate's field order is the array order, so a full array sets every field.
         c = {false, "f13", "f14", "f15", "f16", false, "ctrl", 80, false, true};
       }},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HotkeyConfig expected;
    // The expectation is the default record with only this case's change applied, so any field the
    // text did not name must still hold its default.
    c.change(expected);
    const auto loaded = load_text(dir, c.text);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, expected);
  }
}

TEST(HotkeyConfigLoadTest, ContentErrorsAreTheReadersTextWithItsPosition) {
  struct Case {
    const char* text;
    const char* contains;
  };
  // Each error must end in "at line N column M" and contain the fragment. The cases cover
  // negative, fractional and exponent numbers, a string for a number, 2^64, null and wrong types,
  // a trailing comma, a duplicate field, non-object top levels, an eleventh array element, and
  // text that is empty or cut short.
  const Case cases[] = {
      {"{\"debounce_ms\": -1}", "-1"},
      {"{\"debounce_ms\": 1.5}", "1.5"},
      {"{\"debounce_ms\": 1e3}", "floating point `1e3`"},
      {"{\"debounce_ms\": \"1200\"}", "string \"1200\""},
      {"{\"debounce_ms\": 18446744073709551616}", "18446744073709551616"},
      {"{\"enabled\": null}", "invalid type: null"},
      {"{\"enabled\": 1}", "integer `1`"},
      {"{\"prev_key\": 4}", "integer `4`"},
      {"{\"prev_key\": \"4\",}", "expected string literal"},
      {"{} {}", "expected end of input"},
      {"{\"prev_key\": \"4\", \"prev_key\": \"4\"}", "duplicate field `prev_key`"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {"\"text\"", "expected struct HotkeyConfig"},
      {"5", "expected struct HotkeyConfig"},
      {"true", "expected struct HotkeyConfig"},
      {"null", "expected struct HotkeyConfig"},
      {"[true, \"4\", \"5\", \"2\", \"3\", true, \"option\", 1200, true, false, 1]",
       "trailing characters"},
      {"{\"theme\": [1,]}", "unexpected ']'"},
      {"", "end of input"},
      {"{\"prev_key\": \"4\"", "expected '}'"},
  };
  const TempDir dir;
  const std::regex position(".* at line [0-9]+ column [0-9]+$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto loaded = load_text(dir, c.text);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(std::regex_match(loaded.error(), position)) << loaded.error();
    EXPECT_NE(loaded.error().find(c.contains), std::string::npos) << loaded.error();
  }
}

// Read failures give the system's error text with no position: a missing file, a folder, and bytes
// that are not UTF-8.
TEST(HotkeyConfigLoadTest, ReadFailuresGiveTheSystemTextAlone) {
  const TempDir dir;
  EXPECT_EQ(HotkeyConfig::load(dir / "missing.json").error(), "No such file or directory");
  EXPECT_EQ(HotkeyConfig::load(dir.path()).error(), "Is a directory");
  const auto not_utf8 = load_text(dir, "{\"prev_key\": \"\xff\"}");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "stream did not contain valid UTF-8");
}

// Unknown keys are read and ignored, so the following save writes only the known fields.
TEST(HotkeyConfigLoadTest, SaveThenLoadGivesTheSameRecordAndDropsUnknownKeys) {
  const TempDir dir;
  const auto loaded = load_text(dir, "{\"theme\": [1, 2], \"prev_key\": \"kp4\"}");
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->save(dir / "config.hotkey.json"));
  EXPECT_EQ(read_file(dir / "config.hotkey.json").find("theme"), std::string::npos);

  // Quotes, a backslash, a line break, a control character, non-ASCII text, an empty key,
  // surrounding spaces and the largest debounce must all come back unchanged after a save and a
  // load.
  const HotkeyConfig odd{false,    "a\"b\\c\n\x01",         "ü",   "",  " F13 ", false,
                         "Ctrl ü", 18446744073709551615ULL, false, true};
  ASSERT_TRUE(odd.save(dir / "config.hotkey.json"));
  const auto again = HotkeyConfig::load(dir / "config.hotkey.json");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, odd);
}

TEST(HotkeyConfigSummaryTest, PrefixFromTheLowerCasedModifierAndKeysAsStored) {
  struct Case {
    const char* modifier;
    bool require_modifier;
    const char* prev_key;
    const char* expected;
  };
  // The prefix comes from the lower-cased modifier: option, command and alt give Alt; super, win
  // and windows give Super; control gives Ctrl; shift gives Shift. Any other name, such as cmd, "
  // ctrl" or ÄLT, is shown lower-cased and untrimmed. With require_modifier false there is no
  // prefix, and keys are shown exactly as stored. Only prev_key is changed here, so the other keys
  // are the defaults 5, 2 and 3.
  const Case cases[] = {
      {"option", true, "4", "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop"},
      {"Command", true, "4", "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop"},
      {"super", true, "4", "Super+4 Previous · Super+5 Next · Super+2 Play/Pause · Super+3 Stop"},
      {"WIN", true, "4", "Super+4 Previous · Super+5 Next · Super+2 Play/Pause · Super+3 Stop"},
      {"option", false, "4", "4 Previous · 5 Next · 2 Play/Pause · 3 Stop"},
      {"CONTROL", true, "4", "Ctrl+4 Previous · Ctrl+5 Next · Ctrl+2 Play/Pause · Ctrl+3 Stop"},
      {"Cmd", true, "4", "cmd+4 Previous · cmd+5 Next · cmd+2 Play/Pause · cmd+3 Stop"},
      {" ctrl", true, "4", " ctrl+4 Previous ·  ctrl+5 Next ·  ctrl+2 Play/Pause ·  ctrl+3 Stop"},
      {"ALT", true, "kp4", "Alt+kp4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop"},
      {"Shift", true, " F13 ",
       "Shift+ F13  Previous · Shift+5 Next · Shift+2 Play/Pause · Shift+3 Stop"},
      {"Windows", true, "4", "Super+4 Previous · Super+5 Next · Super+2 Play/Pause · Super+3 Stop"},
      {"ÄLT", true, "4", "ält+4 Previous · ält+5 Next · ält+2 Play/Pause · ält+3 Stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    HotkeyConfig config;
    config.modifier = c.modifier;
    config.require_modifier = c.require_modifier;
    config.prev_key = c.prev_key;
    EXPECT_EQ(config.summary(), c.expected);
  }
}

TEST(HotkeyConfigSaveTest, WritesAllTenKeysInOrderWithNoFinalLineBreak) {
  const TempDir dir;
  // The missing folders deep/er are created by the save.
  const auto path = dir / "deep/er/config.hotkey.json";
  ASSERT_TRUE(HotkeyConfig::defaults().save(path));
  // Two-space indent, one key per line in a fixed order, and no line break after the closing
  // brace.
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"prev_key\": \"4\",\n"
            "  \"next_key\": \"5\",\n"
            "  \"play_key\": \"2\",\n"
            "  \"stop_key\": \"3\",\n"
            "  \"require_modifier\": true,\n"
            "  \"modifier\": \"option\",\n"
            "  \"debounce_ms\": 1200,\n"
            "  \"swallow_keys\": true,\n"
            "  \"debug\": false\n"
            "}");

  HotkeyConfig odd;
  odd.prev_key = "a\"b\\c\n\x01";
  odd.modifier = "Ctrl ü";
  odd.debounce_ms = 18446744073709551615ULL;
  ASSERT_TRUE(odd.save(path));  // replaces the longer file
  const std::string text = read_file(path);
  EXPECT_NE(text.find("  \"prev_key\": \"a\\\"b\\\\c\\n\\u0001\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"modifier\": \"Ctrl ü\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"debounce_ms\": 18446744073709551615,\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  // Nothing but the file itself is left in its folder.
  const auto entries = std::distance(std::filesystem::directory_iterator(path.parent_path()),
                                     std::filesystem::directory_iterator());
  // One entry: replacing the file leaves no other file behind in its folder.
  EXPECT_EQ(entries, 1);
}

TEST(HotkeyConfigSaveTest, FailuresGiveTheSystemTextAlone) {
  const TempDir dir;
  write_file(dir / "file", "keep");
  // A regular file used as a folder gives "Not a directory"; saving onto the folder itself gives
  // "Is a directory".
  const auto under_file = HotkeyConfig::defaults().save(dir / "file/config.hotkey.json");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory");

  const auto onto_folder = HotkeyConfig::defaults().save(dir.path());
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "Is a directory");
  // Neither failed save touches the existing file or leaves a new one beside it.
  EXPECT_EQ(read_file(dir / "file"), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A folder that takes no new file has the pedal file written in place. A save killed at any
// point there leaves the old keys or the new ones, never an empty file that would put the
// default keys in force; shorter keys over longer ones are followed by white space, which reads.
TEST(HotkeyConfigSaveTest, ASaveInPlaceKilledPartWayLeavesTheOldKeysOrTheNew) {
  const TempDir dir;
  const auto path = dir / "data" / "config.hotkey.json";
  HotkeyConfig pedals = HotkeyConfig::defaults();
  pedals.prev_key = "Page_Up";
  pedals.next_key = "Page_Down";
  pedals.modifier = "control";
  pedals.debounce_ms = 250;
  const HotkeyConfig records[] = {HotkeyConfig::defaults(), pedals};
  // The defaults saved in an ordinary folder give the exact short text that the padded file is
  // compared with at the end.
  ASSERT_TRUE(records[0].save(dir / "plain.json"));
  const std::string short_text = read_file(dir / "plain.json");
  // The longer pedal record is in place before the folder is locked.
  ASSERT_TRUE(records[1].save(path));
  const std::size_t long_size = read_file(path).size();
  cuelark::testing::lock_folder_around(dir.path(), path);
  const cuelark::testing::UnprivilegedUser user;
  // The case is skipped when no unprivileged user is available, or when the folder still takes new
  // files, because then the in-place write is not what runs.
  if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
  if (cuelark::testing::can_add_files(path.parent_path())) GTEST_SKIP() << "may add any file";

  // 200 saves alternate between the two records. The check returns an empty string when what is
  // left loads as either record, the load error when it does not load, and "keys never saved" for
  // any other record.
  const std::string problem = cuelark::testing::kill_during_saves(
      200, [&](int n) { return records[n % 2].save(path).has_value(); },
      [&]() -> std::string {
        const auto left = HotkeyConfig::load(path);
        if (!left) return left.error();
        return *left == records[0] || *left == records[1] ? "" : "keys never saved";
      });
  EXPECT_EQ(problem, "");
  ASSERT_TRUE(records[0].save(path));
  // Defaults written over the pedal record give the short text plus (long_size - short size)
  // spaces, so the file keeps its longer length and still loads as the defaults.
  EXPECT_EQ(read_file(path), short_text + std::string(long_size - short_text.size(), ' '));
  EXPECT_EQ(HotkeyConfig::load(path).value(), records[0]);
}

}  // namespace
}  // namespace cuelark::hotkey
