#include "cuelark/hotkey/hotkey_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "cuelark/testing/temp_dir.h"

namespace cuelark::hotkey {
namespace {

using cuelark::testing::read_file;
using cuelark::testing::TempDir;
using cuelark::testing::write_file;

TEST(HotkeyConfigSummaryTest, PrefixFromTheLowerCasedModifierAndKeysAsStored) {
  struct Case {
    const char* modifier;
    bool require_modifier;
    const char* prev_key;
    const char* expected;
  };
  const Case cases[] = {
      {"option", true, "4",
       "Option+4 Previous · Option+5 Next · Option+2 Play/Pause · Option+3 Stop"},
      {"option", false, "4", "4 Previous · 5 Next · 2 Play/Pause · 3 Stop"},
      {"CONTROL", true, "4", "Ctrl+4 Previous · Ctrl+5 Next · Ctrl+2 Play/Pause · Ctrl+3 Stop"},
      {"Cmd", true, "4", "cmd+4 Previous · cmd+5 Next · cmd+2 Play/Pause · cmd+3 Stop"},
      {" ctrl", true, "4", " ctrl+4 Previous ·  ctrl+5 Next ·  ctrl+2 Play/Pause ·  ctrl+3 Stop"},
      {"ALT", true, "kp4", "Alt+kp4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop"},
      {"Shift", true, " F13 ",
       "Shift+ F13  Previous · Shift+5 Next · Shift+2 Play/Pause · Shift+3 Stop"},
      {"Windows", true, "4", "Win+4 Previous · Win+5 Next · Win+2 Play/Pause · Win+3 Stop"},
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
  const auto path = dir / "deep/er/config.hotkey.json";
  ASSERT_TRUE(HotkeyConfig::defaults().save(path));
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
  EXPECT_EQ(entries, 1);
}

TEST(HotkeyConfigSaveTest, FailuresGiveTheSystemTextAlone) {
  const TempDir dir;
  write_file(dir / "file", "keep");
  const auto under_file = HotkeyConfig::defaults().save(dir / "file/config.hotkey.json");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory");

  const auto onto_folder = HotkeyConfig::defaults().save(dir.path());
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "Is a directory");
  EXPECT_EQ(read_file(dir / "file"), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace cuelark::hotkey
