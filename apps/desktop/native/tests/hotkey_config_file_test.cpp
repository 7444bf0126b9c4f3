/*
 * Tests how the pedal start treats config.hotkey.json in the data folder. It copies an older file
 * from the work or home folder only while the data folder has none, and it rewrites a modifier of
 * exactly "alt", in any case, to "option". When the rewrite or a new file is refused, the file's
 * own keys stay in force; when the file cannot be parsed, the defaults are used and the file is
 * left as it was. Each case writes the file through the fixture and calls start(), then checks the
 * runtime's message or hint, standard error, and the file on disk through HotkeyConfig::load and
 * read_file.
 */
#include "cuelark/app/hotkey_config_file.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cuelark/hotkey/testing/xtest_keyboard.h"
#include "cuelark/testing/unprivileged_user.h"
#include "pedal_fixture.h"

namespace cuelark::app {
namespace {
namespace fs = std::filesystem;
using cuelark::testing::read_file;
using cuelark::testing::write_file;
using hotkey::HotkeyConfig;
using testing::kDefaultSummary;

// The file as each start finds, copies, rewrites or leaves it.
class HotkeyConfigFileTest : public testing::PedalTest {};

// Three starts in turn: both older files present, then a data-folder file present, then neither a
// data-folder file nor a work file, which leaves the home file as the only source.
TEST_F(HotkeyConfigFileTest, OlderFilesAreCopiedOnlyWhileTheDataFolderHasNone) {
  const fs::path under_work = folders_.work() / "scripts" / "config.hotkey.json";
  const fs::path under_home = folders_.home() / "Desktop/cuelark-en/scripts/config.hotkey.json";
  write_file(under_work, R"({"enabled": false, "prev_key": "6"})");
  write_file(under_home, R"({"enabled": false, "prev_key": "7"})");

  // With both older files present, the one under the work folder (prev_key 6) is taken over the
  // one under home (7).
  EXPECT_TRUE(start().message.starts_with("Alt+6 Previous"));
  EXPECT_EQ(HotkeyConfig::load(config_file())->prev_key, "6");
  // The copy leaves the source file byte for byte as written.
  EXPECT_EQ(read_file(under_work), R"({"enabled": false, "prev_key": "6"})");

  fs::remove(under_work);
  // The home file still holds 7, but the data folder now has a file of its own, so its 8 wins and
  // nothing is copied.
  write_config(R"({"enabled": false, "prev_key": "8"})");
  EXPECT_TRUE(start().message.starts_with("Alt+8 Previous"));

  fs::remove(config_file());
  // With the data folder emptied and the work file gone, the home file is copied, giving prev_key
  // 7.
  EXPECT_TRUE(start().message.starts_with("Alt+7 Previous"));
}

TEST_F(HotkeyConfigFileTest, AltIsRewrittenAsOptionAndNothingElseIs) {
  struct Case {
    const char* modifier;
    const char* after;
    bool rewritten;
  };
  const Case cases[] = {
      {"ALT", "option", true}, {"Alt", "option", true}, {"alt", "option", true},
      {" alt", " alt", false}, {"alt+", "alt+", false}, {"ctrl", "ctrl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    // Written compactly, so that any rewrite (always indented) shows.
    const std::string compact = fmt::format(R"({{"enabled":false,"modifier":"{}"}})", c.modifier);
    write_config(compact);
    start();
    EXPECT_EQ(HotkeyConfig::load(config_file())->modifier, c.after);
    // A rewrite shows as text that differs from the compact form; a value that is kept must also
    // leave the file untouched.
    EXPECT_EQ(read_file(config_file()) != compact, c.rewritten);
  }
}

// A data folder where the operator may change the pedal file but not add one (an
// administrator's install): the rewrite of "alt" keeps the operator's own keys, where a
// refused save would have put the pedals on the defaults.
TEST_F(HotkeyConfigFileTest, TheRewriteOfAltKeepsThePedalKeysInAFolderThatTakesNoNewFile) {
  // The file names no Next key, so the default 5 is expected beside the file's F13.
  write_config(R"({"prev_key": "F13", "modifier": "Alt"})");
  cuelark::testing::lock_folder_around(folders_.data_dir().parent_path(), config_file());
  const auto before = fs::directory_iterator(folders_.data_dir());
  // The folder's entries before the start, so the end of the test can show that the rewrite added
  // no file.
  std::set<fs::path> entries(fs::begin(before), fs::end(before));

  HotkeyRuntime runtime;
  std::string err;
  std::string display_authority;
  {
    const cuelark::testing::UnprivilegedUser user;
    if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
    // If this user can still add files, the premise of the test does not hold, so the test is
    // skipped instead of passing by accident.
    if (cuelark::testing::can_add_files(folders_.data_dir())) {
      GTEST_SKIP() << "this user may add files to any folder";
    }
    // Any reason the display refused this user is kept so that a failed start can explain itself.
    display_authority = user.display_authority_error().value_or("");
    ::testing::internal::CaptureStderr();
    runtime = start();
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(err.find("Hotkey config load failed"), std::string::npos) << err;
  // A display that refuses the user says why on standard error (Xlib's own words).
  ASSERT_TRUE(runtime.active) << runtime.message << "\n" << err << display_authority;
  EXPECT_TRUE(runtime.message.starts_with("Alt+F13 Previous · Alt+5 Next")) << runtime.message;
  const auto saved = HotkeyConfig::load(config_file());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->prev_key, "F13");
  // The file now holds "option", yet the summary above still shows the modifier as Alt+.
  EXPECT_EQ(saved->modifier, "option");
  const auto after = fs::directory_iterator(folders_.data_dir());
  EXPECT_EQ(std::set<fs::path>(fs::begin(after), fs::end(after)), entries);
}

// A read-only pedal file written with "Alt": the rewrite to "option" is refused, and the
// operator's own keys must still be the keys in force, the hint saying what failed.
TEST_F(HotkeyConfigFileTest, AReadOnlyFileKeepsItsKeysAndTheHintSaysItWasNotUpdated) {
  const std::string written =
      R"({"prev_key": "6", "next_key": "7", "play_key": "8", "stop_key": "9",)"
      R"( "modifier": "Alt"})";
  write_config(written);
  cuelark::testing::lock_folder_around(folders_.data_dir().parent_path(), config_file());
  // Read-only for everyone, so the unprivileged user's rewrite to "option" fails with Permission
  // denied.
  fs::permissions(config_file(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string keys = "Alt+6 Previous · Alt+7 Next · Alt+8 Play/Pause · Alt+9 Stop";
  const std::string note = "config.hotkey.json could not be updated: Permission denied";

  HotkeyRuntime runtime;
  std::string err;
  {
    const cuelark::testing::UnprivilegedUser user;
    if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
    ::testing::internal::CaptureStderr();
    runtime = start();
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_NE(err.find("Hotkey config could not be updated: Permission denied\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("Hotkey config load failed"), std::string::npos) << err;
  ASSERT_TRUE(runtime.active) << runtime.message;
  // Four lines: the keys, the config path, the note that the file was not updated, then the
  // running status repeating the keys.
  EXPECT_EQ(testing::lines_of(runtime.message),
            (std::vector<std::string>{
                keys, "Config: " + config_file().string(), note,
                fmt::format("Status: foot pedal hotkeys running ({}, keep app open)", keys)}));
  // The note comes after the usual running ending, joined by a dash.
  EXPECT_EQ(runtime.hint,
            fmt::format("Foot pedals: {}{} — {}", keys, testing::kRunningHintEnd, note));
  EXPECT_EQ(read_file(config_file()), written);

  // The pedal itself: the file's Next key held with Alt moves the show on.
  hotkey::testing::XTestKeyboard keyboard;
  ASSERT_TRUE(keyboard.usable());
  // Alt+7 is the file's Next key; with no show loaded, the controller answers "Already on last
  // song" and sends the no-show status.
  keyboard.stroke({XK_Alt_L}, XK_7);
  EXPECT_EQ(sink_->wait_for(2), (std::vector<testing::SentEvent>{
                                    {"hotkey-log", "✓ Pedal Next: Already on last song", true},
                                    {"hotkey-status", testing::kNoShow, true}}));
}

TEST_F(HotkeyConfigFileTest, AFileThatCannotBeUsedIsSaidInTheHintWithTheDefaultsInForce) {
  // Three unusable contents: JSON cut off after a comma, an empty file, and a key value holding a
  // lone 0xff byte.
  const std::string cases[] = {R"({"prev_key": "4",)", "", "{\"prev_key\": \"\xff\"}"};
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    // Frees the keys grabbed by the previous case, so each start can grab them again.
    clear_hotkey_service();
    write_config(content);
    // The expected hint uses the loader's own error text, so the test compares wording without
    // restating it.
    const auto load_error = HotkeyConfig::load(config_file());
    ASSERT_FALSE(load_error);
    ::testing::internal::CaptureStderr();
    const HotkeyRuntime runtime = start();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(runtime.active) << runtime.message;
    EXPECT_EQ(runtime.hint,
              fmt::format("Foot pedals: {}{} — config.hotkey.json cannot be used ({}), so the "
                          "default keys are in force",
                          kDefaultSummary, testing::kRunningHintEnd, load_error.error()));
    EXPECT_EQ(read_file(config_file()), content);
  }
}

TEST_F(HotkeyConfigFileTest, BrokenFileGivesTheDefaultsAndIsLeftAlone) {
  const std::string broken = R"({"prev_key": "4",)";
  write_config(broken);
  // Two starts in a row show that the first start's defaults are never written over the broken
  // file.
  for (int start_number = 1; start_number <= 2; ++start_number) {
    SCOPED_TRACE(start_number);
    clear_hotkey_service();  // as a restart does, so the keys are free again
    ::testing::internal::CaptureStderr();
    const HotkeyRuntime runtime = start();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto load_error = HotkeyConfig::load(config_file());
    ASSERT_FALSE(load_error);
    // Every start, not just the first, logs the load error on standard error.
    EXPECT_NE(err.find(fmt::format("Hotkey config load failed: {}\n", load_error.error())),
              std::string::npos)
        << err;
    EXPECT_TRUE(runtime.active) << runtime.message;
    EXPECT_TRUE(runtime.message.starts_with(kDefaultSummary));
    EXPECT_EQ(read_file(config_file()), broken);
  }
}

}  // namespace
}  // namespace cuelark::app
