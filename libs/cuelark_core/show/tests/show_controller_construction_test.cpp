/*
 * Checks ShowController::with_data_root: which config.catalog.json it reads, when it copies,
 * rewrites or writes defaults into the data folder, and how the configured texts become folders
 * and spreadsheet paths. Each case works in the data, home and work folders of an IsolatedPlaces.
 * It reads the stored file back with CatalogConfig::load to see what the start left there. Failed
 * starts are checked by error kind and by the start of the error text.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cuelark/core/show/show_controller.h"
#include "cuelark/core/song_book/catalog_config.h"
#include "show/tests/show_controller_test_support.h"

namespace cuelark {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedPlaces;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::start_controller;
using testing::TempDir;
using testing::write_file;

// id_prefix marks which candidate was read; the spreadsheet names default to the values
// default_config writes.
struct ConfigText {
  std::string id_prefix = "T";
  std::vector<std::string> audio_dirs;
  std::string catalog_file = "catalogs/Song Book.xlsx";
  std::string show_file = "setlists/Live Show.xlsx";
};

// Hand-written JSON, so these tests do not lean on the configuration writer they check.
std::string json(const ConfigText& c) {
  // Folders are quoted as they are, without escaping, so the folders used here hold no quote or
  // backslash.
  std::vector<std::string> quoted;
  for (const std::string& dir : c.audio_dirs) quoted.push_back(fmt::format("\"{}\"", dir));
  return fmt::format(
      "{{\"audio_dirs\": [{}], \"catalog_file\": \"{}\", \"show_file\": \"{}\", "
      "\"id_prefix\": \"{}\"}}",
      fmt::join(quoted, ", "), c.catalog_file, c.show_file, c.id_prefix);
}

class ConstructionTest : public ::testing::Test {
 protected:
  fs::path config_file() const { return places.data / "config.catalog.json"; }
  // The audio folder the configs name; the start creates it when it is missing.
  std::string music() const { return (places.work / "music").string(); }

  IsolatedPlaces places;
};

// Each row places files at some of the candidate places. It expects the winner's prefix both in
// the controller and in the data folder's stored file, where a copied or default configuration is
// written.
TEST_F(ConstructionTest, ConfigurationCandidatesInOrder) {
  enum class Root { Unset, WithConfig, WithoutConfig, NotUtf8 };
  struct Case {
    const char* name;
    bool in_data, in_home, in_working_folder;
    Root root;
    const char* expected_prefix;
  };
  const Case cases[] = {
      {"the data folder's own file wins", true, true, true, Root::WithConfig, "DATA"},
      {"CUELARK_ROOT before the home folder", false, true, true, Root::WithConfig, "ROOT"},
      {"CUELARK_ROOT without a file leads on", false, true, true, Root::WithoutConfig, "HOME"},
      {"CUELARK_ROOT that is not UTF-8 is skipped", false, true, false, Root::NotUtf8, "HOME"},
      {"the working folder last", false, false, true, Root::Unset, "CWD"},
      {"nothing anywhere gives the defaults", false, false, false, Root::Unset, "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedPlaces p;
    TempDir roots;
    // Every placed file names the same audio folder, so only id_prefix tells which one was read.
    auto place = [&](const fs::path& file, const char* prefix) {
      write_file(file, json({.id_prefix = prefix, .audio_dirs = {(p.work / "music").string()}}));
    };
    if (c.in_data) place(p.data / "config.catalog.json", "DATA");
    if (c.in_home) place(p.home / "Desktop/cuelark-en/scripts/config.catalog.json", "HOME");
    if (c.in_working_folder) place(p.work / "scripts/config.catalog.json", "CWD");
    std::optional<std::string> root_value;
    if (c.root == Root::WithConfig) place(roots / "scripts/config.catalog.json", "ROOT");
    if (c.root == Root::WithConfig || c.root == Root::WithoutConfig) root_value = roots.path();
    // The root folder's name holds a byte that is not valid UTF-8, so CUELARK_ROOT must be passed
    // over even though a config file sits under it.
    if (c.root == Root::NotUtf8) {
      place(roots / "\xff/scripts/config.catalog.json", "ROOT");
      root_value = (roots / "\xff").string();
    }
    ScopedEnv root_env("CUELARK_ROOT", root_value);
    // Kept so that a data-folder file that wins can be shown to stay unchanged byte for byte.
    const std::string data_before =
        c.in_data ? read_file(p.data / "config.catalog.json") : std::string();

    ShowController controller = start_controller(p.data.path());
    EXPECT_EQ(controller.paths().id_prefix, c.expected_prefix);
    const auto stored = CatalogConfig::load(p.data / "config.catalog.json");
    ASSERT_TRUE(stored) << stored.error().display_text();
    EXPECT_EQ(stored->id_prefix, c.expected_prefix);
    if (c.in_data) {
      EXPECT_EQ(read_file(p.data / "config.catalog.json"), data_before);
    }
  }
}

// The first start copies the working folder's file; the second runs from another working folder,
// so the prefix can come only from the copy.
TEST_F(ConstructionTest, CopiedConfigurationIsUsedOnTheNextStart) {
  write_file(places.work / "scripts/config.catalog.json",
             json({.id_prefix = "CWD", .audio_dirs = {music()}}));
  { ShowController first = start_controller(places.data.path()); }

  TempDir elsewhere;
  ScopedWorkingDir moved(elsewhere.path());
  ShowController second = start_controller(places.data.path());
  EXPECT_EQ(second.paths().id_prefix, "CWD");
}

// new/data does not exist beforehand, yet the configuration is read back from it afterwards, and
// every default folder lies under the home folder's Desktop/Song Book.
TEST_F(ConstructionTest, DefaultsWhenNothingIsFound) {
  ShowController controller = start_controller(places.data / "new/data");
  const fs::path book = places.home / "Desktop/Song Book";
  const ResolvedCatalogPaths& paths = controller.paths();
  EXPECT_EQ(paths.data_root, places.data / "new/data");
  EXPECT_EQ(paths.audio_dirs, std::vector<fs::path>{book});
  EXPECT_EQ(paths.song_book_dir, book);
  EXPECT_EQ(paths.catalog_path, book / "catalogs/Song Book.xlsx");
  EXPECT_EQ(paths.show_path, book / "setlists/Live Show.xlsx");
  EXPECT_EQ(paths.id_prefix, "T");
  EXPECT_EQ(paths.id_digits, 3u);
  EXPECT_TRUE(paths.dedupe_by_title);
  EXPECT_TRUE(fs::is_directory(book / "catalogs"));
  EXPECT_TRUE(fs::is_directory(book / "setlists"));

  const auto stored = CatalogConfig::load(places.data / "new/data/config.catalog.json");
  ASSERT_TRUE(stored);
  // The stored defaults keep "~" unexpanded; only the controller's paths are expanded.
  EXPECT_EQ(*stored, (CatalogConfig{.audio_dirs = {"~/Desktop/Song Book"},
                                    .catalog_file = "catalogs/Song Book.xlsx",
                                    .show_file = "setlists/Live Show.xlsx",
                                    .id_prefix = "T",
                                    .id_digits = 3,
                                    .dedupe_by_title = true}));
  // The start installs a show with no slots, so the status is the no-setlist text.
  EXPECT_EQ(controller.status_line(), "No setlist loaded yet (build live show setlist first)");
}

// Only a lower-case ".csv" ending in the data folder's own file is rewritten; ".CSV" and a copied
// file keep their names on this start.
TEST_F(ConstructionTest, CsvSetlistNameIsBroughtUpToDateInTheDataFolderOnly) {
  struct Case {
    const char* name;
    const char* show_file;
    bool in_data;
    const char* expected_file_name;  // of show_path
    bool rewritten;
  };
  const Case cases[] = {
      {"data folder .csv", "setlists/Live Show.csv", true, "Live Show.xlsx", true},
      {"upper-case .CSV", "setlists/Live Show.CSV", true, "Live Show.CSV", false},
      {"copied .csv keeps its name", "setlists/Live Show.csv", false, "Live Show.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedPlaces p;
    const std::string text =
        json({.audio_dirs = {(p.work / "music").string()}, .show_file = c.show_file});
    // in_data picks between the data folder's own file and a working-folder candidate that gets
    // copied.
    write_file(c.in_data ? p.data / "config.catalog.json" : p.work / "scripts/config.catalog.json",
               text);

    ShowController controller = start_controller(p.data.path());
    EXPECT_EQ(controller.paths().show_path.filename(), c.expected_file_name);
    const auto stored = CatalogConfig::load(p.data / "config.catalog.json");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->show_file, c.rewritten ? "setlists/Live Show.xlsx" : c.show_file);
    if (c.in_data && !c.rewritten) {
      EXPECT_EQ(read_file(p.data / "config.catalog.json"), text);
    }
    if (!c.in_data) {
      // The copy is brought up to date on the start after the one that copied it.
      ShowController again = start_controller(p.data.path());
      EXPECT_EQ(again.paths().show_path.filename(), "Live Show.xlsx");
    }
  }
}

// An empty audio_dirs list gives the controller ~/Desktop/Song Book, which is also created, while
// the stored file keeps its empty list.
TEST_F(ConstructionTest, EmptyAudioFolderListUsesTheDefaultFolderWithoutRewriting) {
  const std::string text = json({.audio_dirs = {}});
  write_file(config_file(), text);
  ShowController controller = start_controller(places.data.path());
  EXPECT_EQ(controller.paths().audio_dirs,
            std::vector<fs::path>{places.home / "Desktop/Song Book"});
  EXPECT_TRUE(fs::is_directory(places.home / "Desktop/Song Book"));
  // Compared as text: nothing is saved when the data folder's file needs no change.
  EXPECT_EQ(read_file(config_file()), text);
}

// One text serves both spreadsheets. The cases expect "~" expansion, an absolute path kept whole,
// a relative path placed under the first audio folder, and surrounding spaces dropped.
TEST_F(ConstructionTest, SpreadsheetPathsResolve) {
  TempDir volume;
  struct Case {
    std::string configured;
    fs::path expected;
  };
  const fs::path book = places.work / "music";
  const Case cases[] = {
      {"~/Books/book.xlsx", places.home / "Books/book.xlsx"},
      {(volume / "Show/book.xlsx").string(), volume / "Show/book.xlsx"},
      {"catalogs/Song Book.xlsx", book / "catalogs/Song Book.xlsx"},
      {"  ~/Books/spaced.xlsx  ", places.home / "Books/spaced.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    write_file(config_file(), json({.audio_dirs = {book.string()},
                                    .catalog_file = c.configured,
                                    .show_file = c.configured}));
    ShowController controller = start_controller(places.data.path());
    EXPECT_EQ(controller.paths().catalog_path, c.expected);
    EXPECT_EQ(controller.paths().show_path, c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected.parent_path()));
  }
}

// A regular file named blocker stands where the second audio folder's parent would be, so making
// that folder fails. The start still succeeds, keeps both folders in the list and creates the
// first.
TEST_F(ConstructionTest, AudioFolderThatCannotBeMadeDoesNotStopTheStart) {
  write_file(places.work / "blocker", "a file, not a folder");
  const std::string blocked = (places.work / "blocker/Live").string();
  write_file(config_file(), json({.audio_dirs = {music(), blocked}}));
  ShowController controller = start_controller(places.data.path());
  EXPECT_EQ(controller.paths().audio_dirs, (std::vector<fs::path>{places.work / "music", blocked}));
  EXPECT_TRUE(fs::is_directory(places.work / "music"));
}

// A file at the catalogs path blocks the Song Book's folder, so the start fails with Io naming
// that folder.
TEST_F(ConstructionTest, SongBookFolderBlockedByAFile) {
  const fs::path catalogs = places.home / "Desktop/Song Book/catalogs";
  write_file(catalogs, "in the way");
  const auto controller = ShowController::with_data_root(places.data.path());
  ASSERT_FALSE(controller);
  EXPECT_EQ(controller.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(
      controller.error().text().starts_with("Cannot create directory " + catalogs.string() + ": "))
      << controller.error().text();
  // The setlist folder is never tried, since the catalog folder's failure returns at once.
  EXPECT_FALSE(fs::exists(places.home / "Desktop/Song Book/setlists"));
  // The configuration is saved before any spreadsheet folder is made, so it stays after the failed
  // start.
  EXPECT_TRUE(fs::is_regular_file(config_file()));
}

// A folder at the configuration's path is not a file, so the start tries to save the defaults
// there, and that save fails with Io.
TEST_F(ConstructionTest, ConfigurationFileBlockedByAFolder) {
  fs::create_directories(config_file());
  const auto controller = ShowController::with_data_root(places.data.path());
  ASSERT_FALSE(controller);
  EXPECT_EQ(controller.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(controller.error().text().starts_with("Cannot write config "))
      << controller.error().text();
}

// A data-folder file that is not JSON stops the start with Internal even though a usable home
// candidate exists, and the file is left as it was.
TEST_F(ConstructionTest, UnreadableConfigurationStopsTheStart) {
  write_file(config_file(), "{ not json");
  write_file(places.home / "Desktop/cuelark-en/scripts/config.catalog.json",
             json({.audio_dirs = {music()}}));
  const auto controller = ShowController::with_data_root(places.data.path());
  ASSERT_FALSE(controller);
  EXPECT_EQ(controller.error().kind(), CoreError::Kind::Internal);
  EXPECT_TRUE(controller.error().text().starts_with("Invalid config JSON: "));
  EXPECT_EQ(read_file(config_file()), "{ not json");
}

}  // namespace
}  // namespace cuelark
