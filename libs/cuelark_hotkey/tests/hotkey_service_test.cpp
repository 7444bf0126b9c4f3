/*
 * Tests HotkeyHandle::start and the process-wide service slot. The fixture empties the global
 * hotkey event queue before each case and points CUELARK_DATA at a temporary folder, so the log
 * can be read back as plain messages. Start logs the registering line, checks the key names, logs
 * the registered summary and then creates the X11 manager, so each failure is checked together
 * with the log lines it left. The X11 cases use a live display through XTest, are skipped without
 * one, and clear the slot in TearDown so the next case can take the same keys.
 */
#include "cuelark/hotkey/hotkey_service.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "action_recorder.h"
#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/hotkey/hotkey_log.h"
#include "cuelark/hotkey/testing/xtest_keyboard.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::hotkey {
namespace {

using namespace std::chrono_literals;
using cuelark::testing::ScopedEnv;
using cuelark::testing::TempDir;
using testing::ActionRecorder;
using testing::log_messages;
using testing::XTestKeyboard;

class HotkeyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Events left by an earlier case would otherwise reach this case's poll thread.
    while (take_hotkey_event()) {
    }
  }
  std::vector<std::string> log() const { return log_messages(data_dir_ / "hotkey.log"); }
  std::string registering_line() const {
    return "Registering foot pedals via x11-hotkey (process: " + current_executable().string() +
           ")";
  }

  const TempDir data_dir_;
  const ScopedEnv data_{"CUELARK_DATA", data_dir_.path().string()};
  ActionRecorder recorder_;
};

TEST_F(HotkeyServiceTest, UnsupportedKeyStopsTheStartAfterTheFirstLogLine) {
  struct Case {
    const char* prev_key;
    const char* stop_key;
    const char* error;
  };
  // The error names the key after trimming and lower-casing. The previous key is checked before
  // the stop key, so the fourth case fails on the empty previous key.
  const Case cases[] = {
      {"a", "3", "Unsupported key: a"},
      {"kp1", "f12", "Unsupported key: kp1"},
      {"4", " F12 ", "Unsupported key: f12"},
      {"", "3", "Unsupported key: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Removed for each case so the log holds only that case's lines.
    std::filesystem::remove(data_dir_ / "hotkey.log");
    HotkeyConfig config;
    config.prev_key = c.prev_key;
    config.stop_key = c.stop_key;
    const auto service = HotkeyHandle::start(config, recorder_.callback());
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error(), c.error);
    EXPECT_EQ(log(), std::vector{registering_line()});
  }
}

TEST_F(HotkeyServiceTest, NoDisplayIsAManagerErrorAfterBothLogLines) {
  const ScopedEnv display("DISPLAY", std::nullopt);
  const auto service = HotkeyHandle::start(HotkeyConfig::defaults(), recorder_.callback());
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "Cannot create hotkey manager: no X display (DISPLAY is not set)");
  EXPECT_EQ(log(),
            (std::vector<std::string>{registering_line(),
                                      "Foot pedals registered: Alt+4 Previous · Alt+5 Next · Alt+2 "
                                      "Play/Pause · Alt+3 Stop (keep the app running)"}));
}

TEST(HotkeyServiceSlotDeathTest, UnusableSlotStopsTheProcess) {
  // The threadsafe style runs the death case in a fresh run of the test program instead of forking
  // this threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        try {
          // A holder that throws while holding the slot lock makes the slot unusable, and the next
          // replace must end the process with a message naming that lock.
          auto slot = hotkey_service_slot().lock();
          throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
        replace_hotkey_service(std::nullopt);
      },
      "hotkey service lock");
}

// The pedals against the real X server, typed with XTest.
class HotkeyServiceX11Test : public HotkeyServiceTest {
 protected:
  void SetUp() override {
    if (!keyboard_.usable()) GTEST_SKIP() << "no X display with XTest";
    HotkeyServiceTest::SetUp();
    fast_.debounce_ms = 0;  // the floor of 80 ms
  }
  // Releasing the service gives back its keys, so the next case can take the same ones.
  void TearDown() override { replace_hotkey_service(std::nullopt); }

  // Types a pedal once the last accepted press is past the debounce.
  void pedal(KeySym key) {
    // 150 ms is above the 80 ms window that a debounce_ms of 0 gives.
    std::this_thread::sleep_for(150ms);
    keyboard_.stroke({XK_Alt_L}, key);
  }

  XTestKeyboard keyboard_;
  HotkeyConfig fast_;
};

TEST_F(HotkeyServiceX11Test, DefaultPedalsActOnTheCallbackAlsoWithNumLockOn) {
  auto service = HotkeyHandle::start(fast_, recorder_.callback());
  ASSERT_TRUE(service) << service.error();
  EXPECT_TRUE(service->has_poll_thread());
  replace_hotkey_service(std::move(*service));

  keyboard_.stroke({}, XK_4);  // without the modifier it is no pedal
  pedal(XK_4);
  pedal(XK_5);
  pedal(XK_2);
  pedal(XK_3);
  // With Num Lock on, the press carries an extra modifier bit and must still match the pedal; the
  // keyboard's destructor turns the lock off again.
  keyboard_.set_locks(false, true);
  pedal(XK_5);
  using A = HotkeyAction;
  EXPECT_EQ(recorder_.wait_for(5), (std::vector{A::Prev, A::Next, A::PlayPause, A::Stop, A::Next}));
  const std::vector<std::string> lines = log();
  // The two start lines plus one line for each accepted press: 2 + 5 = 7.
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(lines[2], "x11-hotkey(poll) fired: Prev");
  EXPECT_EQ(lines[5], "x11-hotkey(poll) fired: Stop");
}

TEST_F(HotkeyServiceX11Test, KeysHeldElsewhereFailWithThePedalsLabelAndLeaveNothingRegistered) {
  // running stays alive until the end of the case, holding the default keys.
  auto running = HotkeyHandle::start(fast_, recorder_.callback());
  ASSERT_TRUE(running) << running.error();

  const auto second = HotkeyHandle::start(fast_, recorder_.callback());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "Failed to register Previous hotkey: Alt+4 is already taken by another program");

  // Keys are registered in the order Previous, Next, Play, Stop, so 7, F13 and kp4 are taken
  // before Stop clashes with the running service's Play key.
  HotkeyConfig partly_free = fast_;
  partly_free.prev_key = "7";
  partly_free.next_key = "F13";
  partly_free.play_key = "kp4";
  partly_free.stop_key = "2";  // the running service's Play
  const auto third = HotkeyHandle::start(partly_free, recorder_.callback());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(),
            "Failed to register Stop hotkey: Alt+2 is already taken by another program");

  // The failed start gave back the three keys it had taken.
  auto manager = HotkeyManager::create();
  // Each of the three keys can be registered only if the failed start gave it back.
  ASSERT_TRUE(manager);
  EXPECT_TRUE((*manager)->register_hotkey({{.option = true}, PhysicalKey::Digit7}));
  EXPECT_TRUE((*manager)->register_hotkey({{.option = true}, PhysicalKey::F13}));
  EXPECT_TRUE((*manager)->register_hotkey({{.option = true}, PhysicalKey::Keypad4}));
}

TEST_F(HotkeyServiceX11Test, ARestartThroughTheSlotLeavesOneServiceActing) {
  ActionRecorder old_recorder;
  auto old_service = HotkeyHandle::start(fast_, old_recorder.callback());
  ASSERT_TRUE(old_service) << old_service.error();
  replace_hotkey_service(std::move(*old_service));

  // Clear, then start with the same keys: the released service gave them back.
  replace_hotkey_service(std::nullopt);
  auto new_service = HotkeyHandle::start(fast_, recorder_.callback());
  ASSERT_TRUE(new_service) << new_service.error();
  replace_hotkey_service(std::move(*new_service));

  pedal(XK_4);
  pedal(XK_3);
  EXPECT_EQ(recorder_.wait_for(2), (std::vector{HotkeyAction::Prev, HotkeyAction::Stop}));
  // wait_for(0) returns at once, so this checks that the old recorder got nothing by the time the
  // new one had both actions.
  EXPECT_TRUE(old_recorder.wait_for(0).empty());
  {
    auto slot = hotkey_service_slot().lock();
    ASSERT_TRUE(slot && (*slot)->has_value());
    // hotkeys() holds the pedals in the order Previous, Next, Play, Stop, so index 3 is Stop.
    EXPECT_EQ((**slot)->hotkeys()[3], (KeyCombination{{.option = true}, PhysicalKey::Digit3}));
  }
}

}  // namespace
}  // namespace cuelark::hotkey
