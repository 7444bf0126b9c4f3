#include "cuelark/app/hotkey_startup.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_fixture.h"
#include "cuelark/app/startup.h"
#include "cuelark/base/env.h"
#include "cuelark/base/text.h"
#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/hotkey/hotkey_log.h"
#include "cuelark/hotkey/testing/xtest_keyboard.h"
#include "cuelark/testing/unprivileged_user.h"

namespace cuelark::app {
namespace {
namespace fs = std::filesystem;
using cuelark::testing::read_file;
using cuelark::testing::write_file;
using hotkey::HotkeyAction;
using hotkey::HotkeyConfig;
using testing::AppFolders;
using testing::lines_of;
using testing::poison;
using testing::RecordingSink;
using testing::SentEvent;
using testing::write_tone_wav;

constexpr const char* kDefaultSummary =
    "Option+4 Previous · Option+5 Next · Option+2 Play/Pause · Option+3 Stop";
constexpr const char* kNoShow = "No setlist loaded yet (build live show setlist first)";

bool slot_holds_a_service() {
  auto slot = hotkey::hotkey_service_slot().lock();
  return slot && (*slot)->has_value();
}

// Real X11 key grabs on the test display, a real controller and a sink that records the
// page's events.
class HotkeyStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!base::env_get("DISPLAY")) GTEST_SKIP() << "no X display";
    while (hotkey::take_hotkey_event()) {
    }
    controller_ = folders_.make_controller();
    ASSERT_TRUE(controller_);
    sink_ = std::make_shared<RecordingSink>(controller_);
  }
  void TearDown() override { clear_hotkey_service(); }

  fs::path config_file() const { return folders_.data_dir() / "config.hotkey.json"; }

  HotkeyRuntime start() { return try_start_hotkeys(sink_, folders_.data_dir(), controller_); }

  // A start with the pedals off, for the cases that are about the file alone.
  void write_config(const std::string& json) { write_file(config_file(), json); }

  AppFolders folders_;
  SharedController controller_;
  std::shared_ptr<RecordingSink> sink_;
};

// The start-ups give CUELARK_DATA a new value while other threads read the environment; that
// is safe only while the environment block stays where it is, which is why the variable is
// made to exist before the shell starts.
TEST(HotkeyDataFolder, ANewValueLeavesTheEnvironmentBlockInPlace) {
  const cuelark::testing::ScopedEnv variable("CUELARK_DATA", std::nullopt);
  set_hotkey_data_folder("/first/data");
  char** const block = environ;
  for (int i = 0; i < 100; ++i) set_hotkey_data_folder(fmt::format("/data/folder/{}", i));
  EXPECT_EQ(environ, block);
  EXPECT_EQ(base::env_get("CUELARK_DATA"), "/data/folder/99");
}

TEST_F(HotkeyStartupTest, FirstLaunchWritesTheDefaultsAndRuns) {
  const HotkeyRuntime runtime = start();
  EXPECT_EQ(base::env_get("CUELARK_DATA"), folders_.data_dir().string());
  ASSERT_TRUE(runtime.active) << runtime.message;
  EXPECT_EQ(runtime.error, std::nullopt);
  EXPECT_EQ(
      lines_of(runtime.message),
      (std::vector<std::string>{
          kDefaultSummary, "Config: " + config_file().string(),
          fmt::format("Status: foot pedal hotkeys running ({}, keep app open)", kDefaultSummary)}));
  EXPECT_EQ(HotkeyConfig::load(config_file()), HotkeyConfig::defaults());
  EXPECT_TRUE(slot_holds_a_service());
  EXPECT_EQ(pedal_start_line(runtime), "Foot pedal hotkeys started (X11)\n");
  // The hotkey log follows CUELARK_DATA into the data folder.
  EXPECT_TRUE(fs::is_regular_file(folders_.data_dir() / "hotkey.log"));
}

TEST_F(HotkeyStartupTest, OlderFilesAreCopiedOnlyWhileTheDataFolderHasNone) {
  const fs::path under_work = folders_.work() / "scripts" / "config.hotkey.json";
  const fs::path under_home = folders_.home() / "Desktop/cuelark-en/scripts/config.hotkey.json";
  write_file(under_work, R"({"enabled": false, "prev_key": "6"})");
  write_file(under_home, R"({"enabled": false, "prev_key": "7"})");

  EXPECT_TRUE(start().message.starts_with("Option+6 Previous"));
  EXPECT_EQ(HotkeyConfig::load(config_file())->prev_key, "6");
  EXPECT_EQ(read_file(under_work), R"({"enabled": false, "prev_key": "6"})");

  fs::remove(under_work);
  write_config(R"({"enabled": false, "prev_key": "8"})");
  EXPECT_TRUE(start().message.starts_with("Option+8 Previous"));

  fs::remove(config_file());
  EXPECT_TRUE(start().message.starts_with("Option+7 Previous"));
}

TEST_F(HotkeyStartupTest, AltIsRewrittenAsOptionAndNothingElseIs) {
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
    EXPECT_EQ(read_file(config_file()) != compact, c.rewritten);
  }
}

// A data folder where the operator may change the pedal file but not add one (an
// administrator's install): the rewrite of "alt" keeps the operator's own keys, where a
// refused save would have put the pedals on the defaults.
TEST_F(HotkeyStartupTest, TheRewriteOfAltKeepsThePedalKeysInAFolderThatTakesNoNewFile) {
  write_config(R"({"prev_key": "F13", "modifier": "Alt"})");
  cuelark::testing::lock_folder_around(folders_.data_dir().parent_path(), config_file());
  const auto before = fs::directory_iterator(folders_.data_dir());
  std::set<fs::path> entries(fs::begin(before), fs::end(before));

  HotkeyRuntime runtime;
  std::string err;
  {
    const cuelark::testing::UnprivilegedUser user;
    if (user.unavailable()) GTEST_SKIP() << *user.unavailable();
    if (cuelark::testing::can_add_files(folders_.data_dir())) {
      GTEST_SKIP() << "this user may add files to any folder";
    }
    ::testing::internal::CaptureStderr();
    runtime = start();
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(err.find("Hotkey config load failed"), std::string::npos) << err;
  ASSERT_TRUE(runtime.active) << runtime.message;
  EXPECT_TRUE(runtime.message.starts_with("Option+F13 Previous · Option+5 Next"))
      << runtime.message;
  const auto saved = HotkeyConfig::load(config_file());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->prev_key, "F13");
  EXPECT_EQ(saved->modifier, "option");
  const auto after = fs::directory_iterator(folders_.data_dir());
  EXPECT_EQ(std::set<fs::path>(fs::begin(after), fs::end(after)), entries);
}

TEST_F(HotkeyStartupTest, BrokenFileGivesTheDefaultsAndIsLeftAlone) {
  const std::string broken = R"({"prev_key": "4",)";
  write_config(broken);
  for (int start_number = 1; start_number <= 2; ++start_number) {
    SCOPED_TRACE(start_number);
    clear_hotkey_service();  // as a restart does, so the keys are free again
    ::testing::internal::CaptureStderr();
    const HotkeyRuntime runtime = start();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto load_error = HotkeyConfig::load(config_file());
    ASSERT_FALSE(load_error);
    EXPECT_NE(err.find(fmt::format("Hotkey config load failed: {}\n", load_error.error())),
              std::string::npos)
        << err;
    EXPECT_TRUE(runtime.active) << runtime.message;
    EXPECT_TRUE(runtime.message.starts_with(kDefaultSummary));
    EXPECT_EQ(read_file(config_file()), broken);
  }
}

TEST_F(HotkeyStartupTest, DisabledPedalsEmptyTheSlot) {
  ASSERT_TRUE(start().active);
  write_config(R"({"enabled": false})");
  const HotkeyRuntime runtime = start();
  EXPECT_FALSE(slot_holds_a_service());
  EXPECT_EQ(runtime, (HotkeyRuntime{.message = fmt::format("{}\nConfig: {}\nStatus: foot pedal "
                                                           "hotkeys disabled",
                                                           kDefaultSummary, config_file().string()),
                                    .error = std::nullopt,
                                    .active = false}));
  EXPECT_EQ(pedal_start_line(runtime), "");
}

TEST_F(HotkeyStartupTest, AFailedStartCarriesItsErrorAndTheHelp) {
  write_config(R"({"prev_key": "a"})");
  const HotkeyRuntime runtime = start();
  EXPECT_FALSE(runtime.active);
  EXPECT_EQ(runtime.error, "Unsupported key: a");
  EXPECT_FALSE(slot_holds_a_service());
  EXPECT_EQ(lines_of(runtime.message),
            (std::vector<std::string>{
                "Option+a Previous · Option+5 Next · Option+2 Play/Pause · Option+3 Stop",
                "Config: " + config_file().string(),
                "Status: not running — Unsupported key: a",
                "Foot pedals need Accessibility permission.",
                "",
                "Recommended:",
                "1. Allow foot pedal access → system dialog appears",
                "2. Open System Settings → Cuelark appears in the list",
                "3. Turn it on → return to the app; hotkeys start automatically",
                "",
                "No manual + browse needed.",
                "Process: " + base::path_text(hotkey::current_executable()),
            }));
  EXPECT_EQ(pedal_start_line(runtime), "Foot pedal hotkeys not started: Unsupported key: a\n");
}

TEST_F(HotkeyStartupTest, APedalPressReachesTheControllerAndThePage) {
  const fs::path folder = folders_.home() / "Tonight";
  write_tone_wav(folder / "a.wav");
  write_tone_wav(folder / "b.wav");
  ASSERT_TRUE((*controller_->lock())->load_show_from_folder(folder));
  ASSERT_TRUE(start().active);

  hotkey::testing::XTestKeyboard keyboard;
  ASSERT_TRUE(keyboard.usable());
  keyboard.stroke({XK_Alt_L}, XK_5);

  const std::vector<SentEvent> expected{
      {"hotkey-log", "✓ Pedal Next: Selected: a · Loaded (press Play or foot pedal B)", true},
      {"hotkey-status", "Now playing 1/2: a", true},
  };
  EXPECT_EQ(sink_->wait_for(2), expected);
  EXPECT_EQ((*controller_->lock())->status_line(), "Now playing 1/2: a");
}

TEST_F(HotkeyStartupTest, RestartLeavesOneServiceAndStoresTheRuntime) {
  AppState state{.data_dir = folders_.data_dir(),
                 .controller = controller_,
                 .hotkey = std::make_unique<HotkeyRuntimeMutex>(start())};
  const auto [active, message] = refresh_hotkeys(sink_, state);
  // The old service let go of the keys first, or the new one could not have grabbed them.
  EXPECT_TRUE(active) << message;
  EXPECT_EQ((*state.hotkey->lock())->message, message);

  hotkey::testing::XTestKeyboard keyboard;
  ASSERT_TRUE(keyboard.usable());
  keyboard.stroke({XK_Alt_L}, XK_3);
  EXPECT_EQ(sink_->wait_for(2), (std::vector<SentEvent>{{"hotkey-log", "✓ Pedal Stop: Stop", true},
                                                        {"hotkey-status", kNoShow, true}}));
}

// A platform where the process is not trusted yet: the prompt and the settings are asked for.
class UntrustedAccessibility final : public Accessibility {
 public:
  bool is_process_trusted() const override { return false; }
  void prompt_for_trust() const override { ++prompts; }
  void open_trust_settings() const override { ++settings_opened; }
  mutable int prompts = 0;
  mutable int settings_opened = 0;
};

TEST_F(HotkeyStartupTest, PermissionRequestRestartsOnlyWhenTrusted) {
  AppState state{.data_dir = folders_.data_dir(),
                 .controller = controller_,
                 .hotkey = std::make_unique<HotkeyRuntimeMutex>(start())};
  ASSERT_TRUE(slot_holds_a_service());

  const UntrustedAccessibility untrusted;
  EXPECT_EQ(request_accessibility_permission(sink_, state, untrusted),
            (ApiResponse{.ok = false,
                         .message = "System permission dialog opened.\n\n1. Click Open System "
                                    "Settings in the dialog\n2. Cuelark should appear in the "
                                    "list\n3. Turn it on, return to this app — hotkeys start "
                                    "automatically\n\nNo need to click + and browse manually.",
                         .status = ""}));
  EXPECT_EQ(untrusted.prompts, 1);
  EXPECT_EQ(untrusted.settings_opened, 1);
  EXPECT_TRUE(slot_holds_a_service());

  EXPECT_EQ(request_accessibility_permission(sink_, state),
            (ApiResponse{.ok = true,
                         .message = "Accessibility granted — foot pedal hotkeys started",
                         .status = ""}));

  write_config(R"({"stop_key": "f12"})");
  const ApiResponse failed = request_accessibility_permission(sink_, state);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, (*state.hotkey->lock())->message);
  EXPECT_NE(failed.message.find("Status: not running — Unsupported key: f12\nFoot pedals need"),
            std::string::npos);
}

// The callback on its own, as an action thread runs it.
class OnActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = folders_.make_controller();
    ASSERT_TRUE(controller_);
  }
  std::vector<SentEvent> press(HotkeyAction action) {
    RecordingSink sink(controller_);
    on_action(sink, *controller_, action);
    return sink.events();
  }

  AppFolders folders_;
  SharedController controller_;
};

TEST_F(OnActionTest, EachPedalLogsItsOutcome) {
  struct Case {
    HotkeyAction action;
    std::vector<SentEvent> events;
  };
  const Case cases[] = {
      {HotkeyAction::Prev,
       {{"hotkey-log", "✓ Pedal Previous: Already on first song", true},
        {"hotkey-status", kNoShow, true}}},
      {HotkeyAction::Next,
       {{"hotkey-log", "✓ Pedal Next: Already on last song", true},
        {"hotkey-status", kNoShow, true}}},
      {HotkeyAction::Stop,
       {{"hotkey-log", "✓ Pedal Stop: Stop", true}, {"hotkey-status", kNoShow, true}}},
      // Nothing loaded: the audio thread's error, and no status line.
      {HotkeyAction::PlayPause,
       {{"hotkey-log", "✗ Pedal Play/Pause: Audio: Audio: No track loaded yet", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pedal_label(c.action));
    EXPECT_EQ(press(c.action), c.events);
  }
}

TEST_F(OnActionTest, AnUnusableControllerGivesOnlyTheLockLine) {
  poison(*controller_);
  struct Case {
    HotkeyAction action;
    const char* line;
  };
  const Case cases[] = {
      {HotkeyAction::Prev, "✗ Previous: controller lock failed"},
      {HotkeyAction::Next, "✗ Next: controller lock failed"},
      {HotkeyAction::PlayPause, "✗ Play/Pause: controller lock failed"},
      {HotkeyAction::Stop, "✗ Stop: controller lock failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(press(c.action), (std::vector<SentEvent>{{"hotkey-log", c.line, true}}));
  }
}

}  // namespace
}  // namespace cuelark::app
