#include "cuelark/base/files.h"

#include <gtest/gtest.h>

#include "cuelark/testing/temp_dir.h"

namespace cuelark::base {
namespace {

using testing::TempDir;

TEST(FilesTest, WritesReplaceTheWholeContent) {
  TempDir dir;
  const auto path = dir / "config.json";
  ASSERT_TRUE(write_file(path, "a longer first text").has_value());
  ASSERT_TRUE(write_file(path, "short").has_value());
  EXPECT_EQ(read_utf8_file(path).value(), "short");
  ASSERT_TRUE(replace_file(path, "歌").has_value());
  EXPECT_EQ(read_utf8_file(path).value(), "歌");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FilesTest, ReplaceWritesThroughALinkAndKeepsThePermissions) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto real = dir / "dotfiles" / "config.json";
  const auto link = dir / "config.json";
  testing::write_file(real, "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, link);

  ASSERT_TRUE(replace_file(link, "new").has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_utf8_file(real).value(), "new");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), {}), 1);

  // A link whose file is not there yet gets it; one into a missing folder fails as a write
  // through it would.
  const auto fresh = dir / "dotfiles" / "fresh.json";
  fs::create_symlink("dotfiles/fresh.json", dir / "fresh.json");
  ASSERT_TRUE(replace_file(dir / "fresh.json", "made").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "fresh.json"));
  EXPECT_EQ(read_utf8_file(fresh).value(), "made");
  fs::create_symlink(dir / "missing" / "x.json", dir / "nowhere.json");
  EXPECT_EQ(replace_file(dir / "nowhere.json", "x").error(), "No such file or directory");
  EXPECT_TRUE(fs::is_symlink(dir / "nowhere.json"));
}

TEST(FilesTest, FailuresAreTheSystemText) {
  TempDir dir;
  testing::write_file(dir / "bad.txt", "caf\xE9");
  EXPECT_EQ(read_utf8_file(dir / "missing").error(), "No such file or directory");
  EXPECT_EQ(read_utf8_file(dir / "bad.txt").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(write_file(dir / "missing" / "x", "").error(), "No such file or directory");
  EXPECT_EQ(replace_file(dir.path(), "").error(), "Is a directory");
}

}  // namespace
}  // namespace cuelark::base
