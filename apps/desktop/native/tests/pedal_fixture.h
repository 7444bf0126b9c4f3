#pragma once
// What the pedal tests share: real X11 key grabs on the test display, a real controller and a
// sink that records the page's events.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app_fixture.h"
#include "cuelark/app/hotkey_config_file.h"
#include "cuelark/app/hotkey_startup.h"
#include "cuelark/base/env.h"
#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/hotkey/hotkey_service.h"

namespace cuelark::app::testing {

inline constexpr const char* kDefaultSummary =
    "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop";
inline constexpr const char* kRunningHintEnd =
    " (keep the app running; window need not be frontmost)";
inline constexpr const char* kNoShow = "No setlist loaded yet (build live show setlist first)";

inline bool slot_holds_a_service() {
  auto slot = hotkey::hotkey_service_slot().lock();
  return slot && (*slot)->has_value();
}

class PedalTest : public ::testing::Test {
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

  std::filesystem::path config_file() const { return folders_.data_dir() / "config.hotkey.json"; }

  HotkeyRuntime start() { return try_start_hotkeys(sink_, folders_.data_dir(), controller_); }

  // A start with the pedals off, for the cases that are about the file alone.
  void write_config(const std::string& json) { cuelark::testing::write_file(config_file(), json); }

  AppFolders folders_;
  SharedController controller_;
  std::shared_ptr<RecordingSink> sink_;
};

}  // namespace cuelark::app::testing
