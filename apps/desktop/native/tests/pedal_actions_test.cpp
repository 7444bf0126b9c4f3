/*
 * Tests what a pedal does. A press through the real X11 grab moves the controller and sends events
 * to the page. The Accessibility permission request is tried with a platform that refuses trust
 * and then without one given, and on_action is called directly for each action with a usable and
 * then a poisoned controller. PedalActionsTest uses the shared fixture's start and sink, while
 * OnActionTest builds only a controller and records each press through a fresh RecordingSink.
 */
#include "cuelark/app/pedal_actions.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "cuelark/hotkey/testing/xtest_keyboard.h"
#include "pedal_fixture.h"

namespace cuelark::app {
namespace {
namespace fs = std::filesystem;
using hotkey::HotkeyAction;
using testing::AppFolders;
using testing::kNoShow;
using testing::poison;
using testing::RecordingSink;
using testing::SentEvent;
using testing::slot_holds_a_service;
using testing::write_tone_wav;

// Presses through the real key grabs, and the Accessibility request that restarts them.
class PedalActionsTest : public testing::PedalTest {};

TEST_F(PedalActionsTest, APedalPressReachesTheControllerAndThePage) {
  const fs::path folder = folders_.home() / "Tonight";
  // A two-track show, so the first Next selects track 1 of 2, named after its file.
  write_tone_wav(folder / "a.wav");
  write_tone_wav(folder / "b.wav");
  ASSERT_TRUE((*controller_->lock())->load_show_from_folder(folder));
  ASSERT_TRUE(start().active);

  hotkey::testing::XTestKeyboard keyboard;
  ASSERT_TRUE(keyboard.usable());
  // Alt+5 is the default Next key.
  keyboard.stroke({XK_Alt_L}, XK_5);

  const std::vector<SentEvent> expected{
      {"hotkey-log", "✓ Pedal Next: Selected: a · Loaded (press Play or foot pedal B)", true},
      {"hotkey-status", "Now playing 1/2: a", true},
  };
  EXPECT_EQ(sink_->wait_for(2), expected);
  // The controller's own status matches what the page was sent.
  EXPECT_EQ((*controller_->lock())->status_line(), "Now playing 1/2: a");
}

// A platform where the process is not trusted yet: the prompt and the settings are asked for.
class UntrustedAccessibility final : public Accessibility {
 public:
  bool is_process_trusted() const override { return false; }
  void prompt_for_trust() const override { ++prompts; }
  void open_trust_settings() const override { ++settings_opened; }
  // Mutable so the const overrides can count their calls.
  mutable int prompts = 0;
  mutable int settings_opened = 0;
};

TEST_F(PedalActionsTest, PermissionRequestRestartsOnlyWhenTrusted) {
  AppState state{.data_dir = folders_.data_dir(),
                 .controller = controller_,
                 .hotkey = std::make_unique<HotkeyRuntimeMutex>(start())};
  ASSERT_TRUE(slot_holds_a_service());

  const UntrustedAccessibility untrusted;
  // An untrusted platform gets one prompt and one settings opening, a response that is not ok, and
  // the running service left in place.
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

  // Without an Accessibility given, the request restarts the pedals and reports success.
  EXPECT_EQ(request_accessibility_permission(sink_, state),
            (ApiResponse{.ok = true,
                         .message = "Accessibility granted — foot pedal hotkeys started",
                         .status = ""}));

  // An unsupported Stop key makes the restart fail; the response then carries the stored runtime's
  // full message, help included.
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
  // A fresh sink for each press, so the events returned belong to that press alone.
  std::vector<SentEvent> press(HotkeyAction action) {
    RecordingSink sink(controller_);
    on_action(sink, *controller_, action);
    return sink.events();
  }

  AppFolders folders_;
  SharedController controller_;
};

// No show is loaded, so Previous, Next and Stop each log an outcome and send the no-show status.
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
  // Once poisoned, the controller's lock fails, so every action logs one failure line with no
  // "Pedal" prefix and sends no status.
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
