#include "cuelark/app/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_fixture.h"
#include "cuelark/app/app_config.h"
#include "cuelark/app/hotkey_startup.h"
#include "cuelark/base/text.h"
#include "cuelark/hotkey/hotkey_log.h"
#include "webshell/headless.h"

namespace cuelark::app {
namespace {
namespace fs = std::filesystem;
using cuelark::testing::read_file;
using cuelark::testing::ScopedEnv;
using cuelark::testing::write_file;
using testing::AppFolders;
using testing::poison;
using testing::write_tone_wav;

// The status text whenever no show has been loaded.
constexpr const char* kNoShow = "No setlist loaded yet (build live show setlist first)";

// Builds the expected reply text through the same encoder the handler uses.
std::string reply_json(bool ok, const std::string& message, const std::string& status) {
  return to_json({.ok = ok, .message = message, .status = status});
}

// The command handler behind the shell's own request path, without a window.
class CommandHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the application's start-up does, before anything is logged.
    set_hotkey_data_folder(folders_.data_dir());
    auto controller = folders_.make_controller();
    ASSERT_TRUE(controller);
    controller_ = controller;
    // The hotkey runtime starts with fixed texts, so pedal commands show "pedal text" and "no
    // keys" until a restart replaces them.
    ASSERT_TRUE(app_.state().manage(AppState{
        .data_dir = folders_.data_dir(),
        .controller = controller,
        .hotkey = std::make_unique<HotkeyRuntimeMutex>(
            HotkeyRuntime{.message = "pedal text",
                          .error = "no keys",
                          .active = false,
                          .hint = "Foot pedals not running: no keys"}),
    }));
    // Kept so the death tests can reach the managed mutexes directly.
    state_ = app_.state().try_get<AppState>();
  }
  // Restart commands may have installed a service, which must not outlive the test.
  void TearDown() override { clear_hotkey_service(); }

  webshell::Reply call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    // A rejected command comes back as an error instead of a reply.
    return app_.call(handle_command, command, std::move(args));
  }
  // The reply's exact text; a rejection fails the test.
  std::string reply(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto answer = call(command, std::move(args));
    if (!answer) {
      ADD_FAILURE() << command << " was rejected: " << answer.error();
      return {};
    }
    return *answer;
  }
  std::string status() { return nlohmann::json::parse(reply("get_status"))["status"]; }

  // Two tones in a folder of their own, loaded as the show.
  fs::path load_two_song_show() {
    const fs::path folder = folders_.home() / "Tonight";
    write_tone_wav(folder / "a.wav");
    write_tone_wav(folder / "b.wav");
    EXPECT_EQ(reply("load_show_folder", {{"folder", folder.string()}}),
              reply_json(true, "Loaded 2 songs", "2 songs · show not started"));
    return folder;
  }

  AppFolders folders_;
  webshell::HeadlessApp app_;
  SharedController controller_;
  AppState* state_ = nullptr;
};

TEST(ApiResponseTest, IsCompactWithItsKeysInOrder) {
  struct Case {
    ApiResponse response;
    std::string json;
  };
  // Keys always come out as ok, message, status, with no spaces; a byte that is not UTF-8 becomes
  // U+FFFD (EF BF BD).
  const Case cases[] = {
      {{.ok = true, .message = "", .status = ""}, R"({"ok":true,"message":"","status":""})"},
      {{.ok = false, .message = "two\nlines \"quoted\"", .status = "a b"},
       R"({"ok":false,"message":"two\nlines \"quoted\"","status":"a b"})"},
      // A file name that is not UTF-8 cannot break the reply.
      {{.ok = true, .message = "Selected: \xff", .status = "·"},
       "{\"ok\":true,\"message\":\"Selected: \xEF\xBF\xBD\",\"status\":\"·\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(to_json(c.response), c.json);
  }
}

TEST_F(CommandHandlerTest, OnlyExactNamesAreKnown) {
  // Names differing in case, with trailing space, or in another style are all unknown, and
  // rejecting them leaves the state alone.
  for (const char* name : {"Get_Status", "GET_STATUS", "get_status ", "showNext", "nope", ""}) {
    SCOPED_TRACE(name);
    const auto answer = call(name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), webshell::errors::command_not_found(name));
  }
  EXPECT_EQ(status(), kNoShow);
}

TEST(CommandHandlerWithoutStateTest, CommandsWaitForTheStateButProductInfoDoesNot) {
  webshell::HeadlessApp app;
  const auto status = app.call(handle_command, "get_status");
  ASSERT_FALSE(status);
  // Without a managed state, get_status is refused, while product_info still answers, with an
  // empty hint.
  EXPECT_EQ(status.error(), webshell::errors::state_not_managed("get_status"));
  const auto info = app.call(handle_command, "product_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(nlohmann::json::parse(*info)["hotkey_hint"], "");
}

TEST_F(CommandHandlerTest, ControllerCommandsOnANewController) {
  const std::string song_book = base::path_text(folders_.song_book());
  struct Case {
    const char* command;
    std::string json;
  };
  // A fresh controller: prev and next answer ok but stay put, start fails because the setlist is
  // empty, and catalog_paths places the Song Book under ~/Desktop and its configuration in the
  // data folder.
  const Case cases[] = {
      {"get_status", reply_json(true, "", kNoShow)},
      {"show_next", reply_json(true, "Already on last song", kNoShow)},
      {"show_prev", reply_json(true, "Already on first song", kNoShow)},
      {"show_start",
       reply_json(false,
                  "Internal: Setlist is empty. Fill Show Order in Song Book.xlsx, click Build Live "
                  "Show Setlist, then Start.",
                  "")},
      {"transport_stop", reply_json(true, "Stop", kNoShow)},
      {"catalog_paths",
       reply_json(true,
                  fmt::format("Song Book folder: {0}\nSong Book Excel: {0}/catalogs/Song "
                              "Book.xlsx\nLive show setlist: {0}/setlists/Live Show.xlsx\nConfig: "
                              "{1}/config.catalog.json",
                              song_book, base::path_text(folders_.data_dir())),
                  kNoShow)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(reply(c.command), c.json);
  }
}

TEST_F(CommandHandlerTest, SelectionAndTransportOnAFolderShow) {
  load_two_song_show();
  struct Case {
    const char* command;
    std::string json;
  };
  const std::string loaded_a = "Selected: a · Loaded (press Play or foot pedal B)";
  const std::string loaded_b = "Selected: b · Loaded (press Play or foot pedal B)";
  // Traced: start selects a (1/2), next moves to b (2/2), a second next stays. Transport commands
  // leave the status as it was, and prev returns to a and then stays.
  const Case cases[] = {
      {"show_start", reply_json(true, loaded_a, "Now playing 1/2: a")},
      {"show_next", reply_json(true, loaded_b, "Now playing 2/2: b")},
      {"show_next", reply_json(true, "Already on last song", "Now playing 2/2: b")},
      {"transport_play", reply_json(true, "Play", "Now playing 2/2: b")},
      {"transport_pause", reply_json(true, "Pause", "Now playing 2/2: b")},
      {"transport_stop", reply_json(true, "Stop", "Now playing 2/2: b")},
      {"show_prev", reply_json(true, loaded_a, "Now playing 1/2: a")},
      {"show_prev", reply_json(true, "Already on first song", "Now playing 1/2: a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(reply(c.command), c.json);
  }
}

TEST_F(CommandHandlerTest, LoadShowFolderTakesItsFolderAsGiven) {
  const fs::path folder = load_two_song_show();

  // A missing argument and one of the wrong type are both rejected, and neither touches the loaded
  // show.
  const auto missing = call("load_show_folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), webshell::errors::missing_argument("load_show_folder", "folder"));
  const auto not_text = call("load_show_folder", {{"folder", 3}});
  ASSERT_FALSE(not_text);
  EXPECT_NE(not_text.error().find("folder"), std::string::npos) << not_text.error();
  EXPECT_EQ(status(), "2 songs · show not started");

  // "~" names a folder called "~" here, not the home folder.
  const auto tilde = nlohmann::json::parse(reply("load_show_folder", {{"folder", "~/Tonight"}}));
  EXPECT_FALSE(tilde["ok"]);
  EXPECT_TRUE(std::string(tilde["message"]).starts_with("IO: ")) << tilde["message"];
  EXPECT_EQ(tilde["status"], "");
  EXPECT_EQ(status(), "2 songs · show not started");
}

TEST_F(CommandHandlerTest, SyncCatalogWritesTheSongBook) {
  write_tone_wav(folders_.song_book() / "one.wav");
  write_tone_wav(folders_.song_book() / "two.wav");
  const fs::path catalog = folders_.song_book() / "catalogs" / "Song Book.xlsx";
  // The two tones count as 2 songs, and the catalog is written under catalogs in the Song Book
  // folder.
  EXPECT_EQ(reply("sync_catalog"),
            reply_json(true,
                       fmt::format("Song Book: 2 songs\n{}\n\nNext: open the Excel file → fill "
                                   "Show Order (1, 2, 3…) → Build Live Show Setlist → Start.",
                                   base::path_text(catalog)),
                       kNoShow));
  EXPECT_TRUE(fs::is_regular_file(catalog));
}

TEST_F(CommandHandlerTest, BuildShowFailureKeepsTheShowAndTheSong) {
  load_two_song_show();
  reply("show_start");
  // The failed build reports a message and leaves the running show on song 1 of 2.
  const auto failed = nlohmann::json::parse(reply("build_show"));
  EXPECT_FALSE(failed["ok"]);
  EXPECT_NE(failed["message"], "");
  EXPECT_EQ(failed["status"], "");
  EXPECT_EQ(status(), "Now playing 1/2: a");
}

// A Song Book kept as CSV, so that the test can number its Show Order by hand.
class BuildShowTest : public CommandHandlerTest {
 protected:
  void SetUp() override {
    // Written before the base SetUp so the controller it makes reads this catalog configuration.
    write_file(folders_.data_dir() / "config.catalog.json",
               R"({"audio_dirs": ["~/Desktop/Song Book"], "catalog_file": "catalogs/Song Book.csv",
                   "show_file": "setlists/Live Show.xlsx", "id_prefix": "S", "id_digits": 3,
                   "dedupe_by_title": true})");
    std::string csv = "Song ID,Title,Audio Path,Show Order\n";
    // Titles with their Show Order: One 2, Two 1, Three 3, Four blank, with IDs S001 to S004 in
    // this order.
    const char* rows[][2] = {{"One", "2"}, {"Two", "1"}, {"Three", "3"}, {"Four", ""}};
    int id = 1;
    for (const auto& [title, order] : rows) {
      const fs::path file = folders_.song_book() / fmt::format("{}.wav", title);
      write_tone_wav(file);
      csv += fmt::format("S{:03},{},{},{}\n", id++, title, file.string(), order);
    }
    write_file(folders_.song_book() / "catalogs" / "Song Book.csv", csv);
    CommandHandlerTest::SetUp();
  }
};

TEST_F(BuildShowTest, ThreeNumberedSongsMakeTheShow) {
  const fs::path setlist = folders_.song_book() / "setlists" / "Live Show.xlsx";
  // Only the three numbered songs enter the setlist, so Four is left out, and Two starts because
  // its order is 1.
  EXPECT_EQ(reply("build_show"),
            reply_json(true, fmt::format("Live show setlist: 3 songs\n{}", setlist.string()),
                       "3 songs · show not started"));
  EXPECT_TRUE(fs::is_regular_file(setlist));
  EXPECT_EQ(reply("show_start"),
            reply_json(true, "Selected: Two · Loaded (press Play or foot pedal B)",
                       "Now playing 1/3: Two"));
}

TEST_F(CommandHandlerTest, PickShowFolderLoadsTheChosenFolder) {
  const fs::path folder = folders_.home() / "Picked";
  write_tone_wav(folder / "x.wav");
  app_.set_folder_answer(folder);
  // The stubbed picker answers with the folder, and the dialog title used is recorded.
  EXPECT_EQ(reply("pick_show_folder"),
            reply_json(true, "Loaded 1 songs", "1 songs · show not started"));
  EXPECT_EQ(app_.folder_titles(), std::vector<std::string>{"Choose MP3/WAV folder for live show"});
}

TEST_F(CommandHandlerTest, PickShowFolderCancelledNeverTakesTheController) {
  app_.set_folder_answer(std::nullopt);
  // Held here for the whole command: a command that took it would never answer.
  const auto held = controller_->lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(reply("pick_show_folder"), reply_json(false, "Cancelled", ""));
}

TEST_F(CommandHandlerTest, ProductInfoAndHotkeyInfoShowThePedalsOfTheLastStart) {
  EXPECT_EQ(reply("product_info"),
            R"j({"auto_play_on_change":false,"edition":"booth_basic","edition_label":"Booth",)j"
            R"j("hotkey_hint":"Foot pedals not running: no keys",)j"
            R"j("name":"Cuelark","platform":"linux","version":"0.1.0"})j");
  EXPECT_EQ(reply("hotkey_info"),
            reply_json(false, "pedal text", "Foot pedals not running: no keys"));

  // A restart with keys of the operator's own: both show them from then on.
  write_file(folders_.data_dir() / "config.hotkey.json",
             R"({"enabled": false, "prev_key": "F13"})");
  // A disabled restart replies not ok, yet it replaces the runtime that both commands read.
  ASSERT_FALSE(nlohmann::json::parse(reply("restart_hotkey"))["ok"].get<bool>());
  const std::string hint =
      "Foot pedals disabled in config.hotkey.json (keys: Alt+F13 Previous · Alt+5 Next · Alt+2 "
      "Play/Pause · Alt+3 Stop)";
  EXPECT_EQ(nlohmann::json::parse(reply("product_info"))["hotkey_hint"], hint);
  EXPECT_EQ(nlohmann::json::parse(reply("hotkey_info"))["status"], hint);
}

TEST_F(CommandHandlerTest, HotkeyDiagnosticsShowsTheLogsLastTenLines) {
  std::string lines;
  for (int i = 1; i <= 25; ++i) lines += fmt::format("line {}\n", i);
  std::string last_ten = "line 16";
  for (int i = 17; i <= 25; ++i) last_ten += fmt::format("\nline {}", i);
  struct Case {
    const char* name;
    std::optional<std::string> log;
    std::string tail;
  };
  // The tail keeps the last ten lines, drops a final empty line, turns CR LF into LF, and treats a
  // log that is not UTF-8 as no log.
  const Case cases[] = {
      {"no log", std::nullopt, "(no log yet)"},
      {"empty log", "", ""},
      {"25 lines", lines, last_ten},
      {"no final line break", "a\nb", "a\nb"},
      {"CR LF endings", "a\r\nb\r\n", "a\nb"},
      {"not UTF-8", "a\n\xff\n", "(no log yet)"},
  };
  const fs::path log_file = folders_.data_dir() / "hotkey.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_file);
    if (c.log) write_file(log_file, *c.log);
    // The report always says Granted and Stopped here, and its reply is not ok.
    const std::string report = fmt::format(
        "Accessibility: Granted\nHotkeys: Stopped\nProcess: {}\nRunning in .app bundle: No ✗ (use "
        "run-mac-app.sh)\nLog: {}\n---\n{}",
        base::path_text(hotkey::current_executable()), log_file.string(), c.tail);
    EXPECT_EQ(reply("hotkey_diagnostics"), reply_json(false, report, ""));
  }
}

TEST_F(CommandHandlerTest, RestartAndPermissionRequestRestartThePedals) {
  write_file(folders_.data_dir() / "config.hotkey.json", R"({"enabled": false})");
  const std::string disabled = fmt::format(
      "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop\nConfig: {}\n"
      "Status: foot pedal hotkeys disabled",
      (folders_.data_dir() / "config.hotkey.json").string());
  const std::string hint =
      "Foot pedals disabled in config.hotkey.json (keys: Alt+4 Previous · Alt+5 Next · Alt+2 "
      "Play/Pause · Alt+3 Stop)";
  // The process is trusted here, so both permission commands restart the pedals.
  for (const char* command :
       {"restart_hotkey", "request_accessibility_permission", "open_accessibility_settings"}) {
    SCOPED_TRACE(command);
    // The same disabled summary each time, with the hint now shown as the status.
    EXPECT_EQ(reply(command), reply_json(false, disabled, ""));
    EXPECT_EQ(reply("hotkey_info"), reply_json(false, disabled, hint));
  }
}

TEST_F(CommandHandlerTest, RevealDevAppInTheFileManager) {
  const fs::path bundle = folders_.home() / "Desktop/cuelark-en/scripts/Cuelark-dev.app";
  // With no bundle present, the command names the path it looked for.
  EXPECT_EQ(reply("reveal_dev_app_in_finder"),
            reply_json(false, fmt::format("Dev app not found: {}", bundle.string()), ""));

  fs::create_directories(bundle);
  // No session bus: the containing folder is opened with whatever xdg-open the PATH holds.
  const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cuelark-test-bus");
  const fs::path tools = folders_.home() / "tools";
  fs::create_directories(tools);
  {
    const ScopedEnv path("PATH", tools.string());
    // A PATH holding no xdg-open makes the spawn fail, so the command reports it could not reveal
    // the app.
    EXPECT_EQ(reply("reveal_dev_app_in_finder"),
              reply_json(false, "Could not reveal app in Finder", ""));
  }
  const fs::path opened = folders_.home() / "opened.txt";
  write_file(tools / "xdg-open",
             fmt::format("#!/bin/sh\nprintf '%s' \"$1\" > '{}'\n", opened.string()));
  // owner_all includes execute, so the spawn can run the script.
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  const ScopedEnv path("PATH", tools.string() + ":/usr/bin:/bin");
  EXPECT_EQ(reply("reveal_dev_app_in_finder"),
            reply_json(true,
                       fmt::format("Revealed in Finder:\n{}\n\nDrag into Accessibility list or "
                                   "use + to add.",
                                   bundle.string()),
                       ""));
  // xdg-open receives the folder that contains the bundle, not the bundle itself.
  EXPECT_EQ(read_file(opened), bundle.parent_path().string());
}

using CommandHandlerDeathTest = CommandHandlerTest;

TEST_F(CommandHandlerDeathTest, UnusableMutexesStopTheProcess) {
  // The headless app runs threads, which a forked death test child would not have; the threadsafe
  // style re-runs the test in a new process instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A poisoned controller ends the process with "controller lock" on a command, unlike a pedal
  // press, which only logs it.
  EXPECT_DEATH(
      {
        poison(*state_->controller);
        (void)call("show_next");
      },
      "controller lock");
  EXPECT_DEATH(
      {
        poison(*state_->hotkey);
        (void)call("hotkey_info");
      },
      "hotkey lock");
}

}  // namespace
}  // namespace cuelark::app
