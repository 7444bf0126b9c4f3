/*
 * Tests where the hotkey log goes and what it writes. log_path uses CUELARK_DATA first, then HOME,
 * then USERPROFILE, adding .cuelark under the home folders. hotkey_log appends "[seconds] message"
 * lines to that file, creating missing folders, and writes the bare message to standard error. It
 * returns normally when the file cannot be written. Each case sets its variables through ScopedEnv
 * for its own scope.
 */
#include "cuelark/hotkey/hotkey_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cuelark/testing/temp_dir.h"

namespace cuelark::hotkey {
namespace {

using cuelark::testing::ScopedEnv;
using cuelark::testing::ScopedWorkingDir;
using cuelark::testing::TempDir;

TEST(LogPathTest, FollowsCuelarkDataThenTheHomeFolder) {
  struct Case {
    std::optional<std::string> data, home, profile;
    std::string expected;
  };
  // A variable that is present but empty still counts as set and gives a path relative to the
  // working folder. USERPROFILE is used only when HOME is unset, and with nothing set the path is
  // ./.cuelark/hotkey.log.
  const Case cases[] = {
      {"/tmp/x", "/Users/a", std::nullopt, "/tmp/x/hotkey.log"},
      {"", "/Users/a", std::nullopt, "hotkey.log"},
      {std::nullopt, "/Users/a", "C:/b", "/Users/a/.cuelark/hotkey.log"},
      {std::nullopt, "", "C:/b", ".cuelark/hotkey.log"},
      {std::nullopt, std::nullopt, "C:/b", "C:/b/.cuelark/hotkey.log"},
      {std::nullopt, std::nullopt, std::nullopt, "./.cuelark/hotkey.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const ScopedEnv data("CUELARK_DATA", c.data), home("HOME", c.home),
        profile("USERPROFILE", c.profile);
    EXPECT_EQ(log_path(), std::filesystem::path(c.expected));
  }
}

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(HotkeyLogTest, AppendsTimedLinesToTheFileAndPlainLinesToStandardError) {
  const TempDir dir;
  const ScopedEnv data("CUELARK_DATA", (dir / "new/data").string());

  const long long before = now_seconds();
  ::testing::internal::CaptureStderr();
  hotkey_log("x");
  hotkey_log("second · line");
  const std::string console = ::testing::internal::GetCapturedStderr();
  const long long after = now_seconds();

  EXPECT_EQ(console, "x\nsecond · line\n");
  const std::string file = cuelark::testing::read_file(dir / "new/data/hotkey.log");
  long long first_seconds = -1, second_seconds = -1;
  char first[8] = {}, second[32] = {};
  // Field widths 7 and 31 leave room for the terminating zero in the 8-byte and 32-byte buffers.
  ASSERT_EQ(std::sscanf(file.c_str(), "[%lld] %7[^\n]\n[%lld] %31[^\n]\n", &first_seconds, first,
                        &second_seconds, second),
            4)
      << file;
  EXPECT_EQ(std::string(first), "x");
  EXPECT_EQ(std::string(second), "second · line");
  // Stamps are whole seconds since the epoch, so they must lie between the clock readings taken
  // before and after the calls.
  EXPECT_GE(first_seconds, before);
  EXPECT_LE(second_seconds, after);
  EXPECT_EQ(file, "[" + std::to_string(first_seconds) + "] x\n[" + std::to_string(second_seconds) +
                      "] second · line\n");
}

TEST(HotkeyLogTest, HomeFolderLogAndUnwritableLogBothReturnNormally) {
  const TempDir dir;
  {
    // With CUELARK_DATA unset the log goes to HOME/.cuelark, whose folder is created for it.
    const ScopedEnv data("CUELARK_DATA", std::nullopt), home("HOME", dir.path().string());
    hotkey_log("home");
  }
  EXPECT_NE(cuelark::testing::read_file(dir / ".cuelark/hotkey.log").find("] home\n"),
            std::string::npos);

  // A regular file where the data folder should be: the line still reaches standard error.
  cuelark::testing::write_file(dir / "blocked", "");
  const ScopedEnv data("CUELARK_DATA", (dir / "blocked").string());
  ::testing::internal::CaptureStderr();
  hotkey_log("lost");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "lost\n");
}

TEST(HotkeyLogTest, EmptyDataFolderMeansTheWorkingFolder) {
  const TempDir dir;
  const ScopedWorkingDir cwd(dir.path());
  const ScopedEnv data("CUELARK_DATA", "");
  hotkey_log("here");
  EXPECT_NE(cuelark::testing::read_file(dir / "hotkey.log").find("] here\n"), std::string::npos);
}

TEST(CurrentExecutableTest, IsThisTestProgram) {
  const std::filesystem::path exe = current_executable();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.filename(), "cuelark_hotkey_log_test");
}

}  // namespace
}  // namespace cuelark::hotkey
