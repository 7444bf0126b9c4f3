/*
 * Tests the pedal start-up as the app sees it. They cover the CUELARK_DATA value it sets, a first
 * launch that writes the defaults and runs, a disabled file that empties the service slot, a
 * failed start whose message carries the Accessibility help, and a refresh that replaces the
 * running service. Each start goes through PedalTest::start, which calls try_start_hotkeys with
 * the fixture's sink, data folder and controller. Results are read back through the HotkeyRuntime
 * fields, the shared service slot and pedal_start_line.
 */
#include "cuelark/app/hotkey_startup.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cuelark/app/startup.h"
#include "cuelark/base/env.h"
#include "cuelark/base/text.h"
#include "cuelark/hotkey/hotkey_log.h"
#include "cuelark/hotkey/testing/xtest_keyboard.h"
#include "pedal_fixture.h"

namespace cuelark::app {
namespace {
namespace fs = std::filesystem;
using hotkey::HotkeyConfig;
using testing::kDefaultSummary;
using testing::kNoShow;
using testing::kRunningHintEnd;
using testing::lines_of;
using testing::SentEvent;
using testing::slot_holds_a_service;

// PedalTest skips without an X display, empties the hotkey event queue, builds a controller and
// sink, and clears the service after each test.
class HotkeyStartupTest : public testing::PedalTest {};

// The start-ups give CUELARK_DATA a new value while other threads read the environment; that
// is safe only while the environment block stays where it is, which is why the variable is
// made to exist before the shell starts.
TEST(HotkeyDataFolder, ANewValueLeavesTheEnvironmentBlockInPlace) {
  // The variable starts unset, so the first call below has to create it.
  const cuelark::testing::ScopedEnv variable("CUELARK_DATA", std::nullopt);
  set_hotkey_data_folder("/first/data");
  // The block's address is taken after the variable exists; the 100 later sets must reuse it,
  // since moving environ would change this pointer.
  char** const block = environ;
  for (int i = 0; i < 100; ++i) set_hotkey_data_folder(fmt::format("/data/folder/{}", i));
  EXPECT_EQ(environ, block);
  // The last value written, for i = 99, is the one read back.
  EXPECT_EQ(base::env_get("CUELARK_DATA"), "/data/folder/99");
}

TEST_F(HotkeyStartupTest, FirstLaunchWritesTheDefaultsAndRuns) {
  const HotkeyRuntime runtime = start();
  // Starting points CUELARK_DATA at the fixture's data folder.
  EXPECT_EQ(base::env_get("CUELARK_DATA"), folders_.data_dir().string());
  ASSERT_TRUE(runtime.active) << runtime.message;
  EXPECT_EQ(runtime.error, std::nullopt);
  EXPECT_EQ(
      lines_of(runtime.message),
      (std::vector<std::string>{
          kDefaultSummary, "Config: " + config_file().string(),
          fmt::format("Status: foot pedal hotkeys running ({}, keep app open)", kDefaultSummary)}));
  // With no file present, the first start writes exactly the default config.
  EXPECT_EQ(HotkeyConfig::load(config_file()), HotkeyConfig::defaults());
  EXPECT_EQ(runtime.hint, fmt::format("Foot pedals: {}{}", kDefaultSummary, kRunningHintEnd));
  EXPECT_TRUE(slot_holds_a_service());
  // The single line the start logs, naming the X11 back end.
  EXPECT_EQ(pedal_start_line(runtime), "Foot pedal hotkeys started (X11)\n");
  // The hotkey log follows CUELARK_DATA into the data folder.
  EXPECT_TRUE(fs::is_regular_file(folders_.data_dir() / "hotkey.log"));
}

TEST_F(HotkeyStartupTest, DisabledPedalsEmptyTheSlot) {
  // The first start fills the slot, so the disabled start that follows has to empty it.
  ASSERT_TRUE(start().active);
  write_config(R"({"enabled": false})");
  const HotkeyRuntime runtime = start();
  EXPECT_FALSE(slot_holds_a_service());
  // The whole runtime is compared: when disabled, the message has no running status and the hint
  // still lists the keys.
  EXPECT_EQ(runtime, (HotkeyRuntime{.message = fmt::format("{}\nConfig: {}\nStatus: foot pedal "
                                                           "hotkeys disabled",
                                                           kDefaultSummary, config_file().string()),
                                    .error = std::nullopt,
                                    .active = false,
                                    .hint = fmt::format("Foot pedals disabled in "
                                                        "config.hotkey.json (keys: {})",
                                                        kDefaultSummary)}));
  EXPECT_EQ(pedal_start_line(runtime), "");
}

TEST_F(HotkeyStartupTest, AFailedStartCarriesItsErrorAndTheHelp) {
  // "a" is not a supported key, so the start fails while the other three keys keep their defaults.
  write_config(R"({"prev_key": "a"})");
  const HotkeyRuntime runtime = start();
  EXPECT_FALSE(runtime.active);
  EXPECT_EQ(runtime.error, "Unsupported key: a");
  EXPECT_FALSE(slot_holds_a_service());
  // The summary keeps the rejected key, the status carries the error, and the Accessibility help
  // follows, ending with the running executable's path.
  EXPECT_EQ(lines_of(runtime.message),
            (std::vector<std::string>{
                "Alt+a Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop",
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
  EXPECT_EQ(runtime.hint,
            "Foot pedals not running: Unsupported key: a (keys: Alt+a Previous · Alt+5 Next · "
            "Alt+2 Play/Pause · Alt+3 Stop)");
  // A failed start logs one line with the same error.
  EXPECT_EQ(pedal_start_line(runtime), "Foot pedal hotkeys not started: Unsupported key: a\n");
}

TEST_F(HotkeyStartupTest, RestartLeavesOneServiceAndStoresTheRuntime) {
  // The state holds the first start's runtime, so refresh_hotkeys starts while a service is
  // already running.
  AppState state{.data_dir = folders_.data_dir(),
                 .controller = controller_,
                 .hotkey = std::make_unique<HotkeyRuntimeMutex>(start())};
  const auto [active, message] = refresh_hotkeys(sink_, state);
  // The old service let go of the keys first, or the new one could not have grabbed them.
  EXPECT_TRUE(active) << message;
  // The refreshed runtime is the one stored in the state, not the first start's.
  EXPECT_EQ((*state.hotkey->lock())->message, message);

  hotkey::testing::XTestKeyboard keyboard;
  ASSERT_TRUE(keyboard.usable());
  // Alt+3 is the default Stop key; the press reaching the controller shows that the new service
  // holds the grab.
  keyboard.stroke({XK_Alt_L}, XK_3);
  EXPECT_EQ(sink_->wait_for(2), (std::vector<SentEvent>{{"hotkey-log", "✓ Pedal Stop: Stop", true},
                                                        {"hotkey-status", kNoShow, true}}));
}

}  // namespace
}  // namespace cuelark::app
