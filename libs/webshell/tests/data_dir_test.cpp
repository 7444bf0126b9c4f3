/*
 * Tests how the app's data folder is chosen from three sources: XDG_DATA_HOME, HOME and the user
 * database's home. An absolute XDG_DATA_HOME wins. An empty or relative one is ignored. After that
 * comes a non-empty HOME, then a non-empty database home, and otherwise a single fixed error. The
 * identifier is appended as one folder name. The last test reads the live process to check that
 * the same rule holds there.
 */
#include "webshell/data_dir.h"

#include <gtest/gtest.h>

#include "cuelark/testing/temp_dir.h"

namespace {

using webshell::DataDirSources;
using webshell::resolve_app_data_dir;

TEST(DataDir, FollowsTheXdgRuleThenTheHomeFolder) {
  struct Case {
    const char* name;
    // Given in the order XDG_DATA_HOME, HOME, user-database home, as the case names show.
    DataDirSources sources;
    const char* expected;  // null: no data folder
  };
  // A relative XDG_DATA_HOME is never used as a fallback, and an empty database home counts as
  // none.
  const Case cases[] = {
      {"absolute XDG_DATA_HOME wins", {"/xdg", "/home/a", "/home/db"}, "/xdg/org.example.app"},
      {"XDG_DATA_HOME without home", {"/xdg", std::nullopt, std::nullopt}, "/xdg/org.example.app"},
      {"relative XDG_DATA_HOME is ignored",
       {"rel/dir", "/home/a", "/home/db"},
       "/home/a/.local/share/org.example.app"},
      {"empty XDG_DATA_HOME is ignored",
       {"", "/home/a", "/home/db"},
       "/home/a/.local/share/org.example.app"},
      {"HOME", {std::nullopt, "/home/a", "/home/db"}, "/home/a/.local/share/org.example.app"},
      {"HOME empty: user database",
       {std::nullopt, "", "/home/db"},
       "/home/db/.local/share/org.example.app"},
      {"HOME unset: user database",
       {std::nullopt, std::nullopt, "/home/db"},
       "/home/db/.local/share/org.example.app"},
      {"no HOME, no entry", {std::nullopt, std::nullopt, std::nullopt}, nullptr},
      {"empty HOME, entry without home", {std::nullopt, "", ""}, nullptr},
      {"relative XDG, no home", {"rel", std::nullopt, std::nullopt}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = resolve_app_data_dir("org.example.app", c.sources);
    if (c.expected == nullptr) {
      ASSERT_FALSE(dir);
      // Every failure gives this same message, whichever source was missing.
      EXPECT_EQ(dir.error(),
                "unknown home directory: HOME is not set and the user database has no home for "
                "this user");
    } else {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

TEST(DataDir, AnIdentifierThatIsNotOneFolderNameIsRefused) {
  const DataDirSources sources{"/xdg", "/home/a", std::nullopt};
  // An empty name, a dot name, or a name with a slash would not make exactly one folder under the
  // data root.
  for (const char* id : {"", ".", "..", "a/b", "../escape"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(resolve_app_data_dir(id, sources));
  }
}

TEST(DataDir, TheProcessSourcesAreItsEnvironmentAndUserDatabase) {
  // With XDG_DATA_HOME unset, resolution falls through to HOME or the user database.
  const cuelark::testing::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  {
    const cuelark::testing::ScopedEnv home("HOME", "/somewhere/else");
    const auto sources = webshell::current_data_dir_sources();
    EXPECT_EQ(sources.home, "/somewhere/else");
    EXPECT_EQ(sources.xdg_data_home, std::nullopt);
  }
  // An empty HOME forces the database fallback, so the result must match user_database_home.
  const cuelark::testing::ScopedEnv home("HOME", "");
  const auto from_db = webshell::user_database_home();
  // The test needs a database entry for the account running it.
  ASSERT_TRUE(from_db) << "the test user has no user database entry";
  const auto dir = resolve_app_data_dir("org.example.app", webshell::current_data_dir_sources());
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, std::filesystem::path(*from_db) / ".local/share/org.example.app");
}

}  // namespace
