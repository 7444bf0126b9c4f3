#include "cuelark/base/files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cuelark/testing/temp_dir.h"
#include "cuelark/testing/unprivileged_user.h"

namespace cuelark::base {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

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

// Saves that were killed leave their temporary files; the next save of the same file
// removes those, and nothing that merely looks like them.
TEST(FilesTest, ASaveRemovesWhatCutShortSavesOfTheSameFileLeft) {
  TempDir dir;
  const fs::path target = dir / "config.json";
  testing::write_file(target, "old");
  const std::string long_name(240, 'n');  // its temporary names are shortened
  struct Leftover {
    std::string name;
    bool stale;
    bool removed;
  };
  const Leftover leftovers[] = {
      {"config.json.tmp-4242-0", true, true},
      {"config.json.tmp-1-17", true, true},
      {".config.json.0123456789abcdef.tmp", true, true},
      // A save of this file that may still be running, in another instance of the program.
      {"config.json.tmp-4242-1", false, false},
      {".config.json.fedcba9876543210.tmp", false, false},
      // Other files' temporary files.
      {"other.json.tmp-4242-0", true, false},
      {".other.json.0123456789abcdef.tmp", true, false},
      {".config.json.bak.0123456789abcdef.tmp", true, false},
      {"x" + long_name.substr(0, 232) + ".tmp-1-1", true, false},
      {"." + long_name.substr(0, 233) + ".0123456789abcdef.tmp", true, false},
      // Names that are not quite ours.
      {"config.json.tmp-4242-", true, false},
      {"config.json.tmp-4242", true, false},
      {"config.json.tmp-42-x", true, false},
      {"config.json.tmp-1-2.bak", true, false},
      {".config.json.0123456789ABCDEF.tmp", true, false},
      {".config.json.0123456789abcde.tmp", true, false},
      {"config.json.0123456789abcdef.tmp", true, false},
      {"config.json.bak", true, false},
  };
  for (const Leftover& leftover : leftovers) {
    testing::write_file(dir / leftover.name, "left");
    if (leftover.stale) testing::make_an_hour_old(dir / leftover.name);
  }
  // Ours are plain files: a folder or a link of such a name stays, and so does what it names.
  fs::create_directory(dir / "config.json.tmp-9-9");
  testing::make_an_hour_old(dir / "config.json.tmp-9-9");
  testing::write_file(dir / "precious", "keep");
  fs::create_symlink("precious", dir / ".config.json.00000000000000aa.tmp");
  testing::make_an_hour_old(dir / ".config.json.00000000000000aa.tmp");
  // Only beside the file.
  testing::write_file(dir / "sub" / "config.json.tmp-1-1", "left");
  testing::make_an_hour_old(dir / "sub" / "config.json.tmp-1-1");

  const std::set<std::string> before = names_in(dir.path());
  ASSERT_TRUE(replace_file(target, "new").has_value());
  EXPECT_EQ(read_utf8_file(target).value(), "new");
  std::set<std::string> expected = before;
  for (const Leftover& leftover : leftovers) {
    if (leftover.removed) expected.erase(leftover.name);
  }
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(testing::read_file(dir / "precious"), "keep");
  EXPECT_TRUE(fs::exists(dir / "sub" / "config.json.tmp-1-1"));

  // Not even the long name's own save takes a shortened name: it could be another file's.
  testing::write_file(dir / long_name, "old");
  ASSERT_TRUE(replace_file(dir / long_name, "new").has_value());
  EXPECT_TRUE(fs::exists(dir / ("." + long_name.substr(0, 233) + ".0123456789abcdef.tmp")));
}

// A data folder where the operator may change the file but not add one (an administrator's
// folder): the file is written in place.
TEST(FilesTest, AFolderThatTakesNoNewFileHasTheFileWrittenInPlace) {
  TempDir dir;
  const fs::path folder = dir / "data";
  const fs::path path = folder / "config.json";
  const fs::path locked = folder / "locked.json";
  const std::string older = "the operator's older and longer settings";
  testing::write_file(path, older);
  testing::write_file(locked, "read-only");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testing::lock_folder_around(dir.path(), path);
  const fs::perms mode = fs::status(path).permissions();

  const testing::UnprivilegedUser user;
  if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
  if (testing::can_add_files(folder)) GTEST_SKIP() << "this user may add files to any folder";
  // Over the old bytes, never truncated: spaces fill the rest of the old length.
  ASSERT_TRUE(replace_file(path, "new").has_value());
  EXPECT_EQ(read_utf8_file(path).value(), "new" + std::string(older.size() - 3, ' '));
  ASSERT_TRUE(replace_file(path, older + older).has_value());
  EXPECT_EQ(read_utf8_file(path).value(), older + older);
  EXPECT_EQ(fs::status(path).permissions(), mode);
  // A file that is not there cannot be made in place either, and a read-only one stays so.
  EXPECT_EQ(replace_file(folder / "fresh.json", "x").error(), "Permission denied");
  EXPECT_EQ(replace_file(locked, "x").error(), "Permission denied");
  EXPECT_EQ(read_utf8_file(locked).value(), "read-only");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"config.json", "locked.json"}));
}

}  // namespace
}  // namespace cuelark::base
