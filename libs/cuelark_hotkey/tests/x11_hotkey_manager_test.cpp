#include "cuelark/hotkey/hotkey_manager.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/hotkey/testing/xtest_keyboard.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::hotkey {
namespace {

using testing::XTestKeyboard;

constexpr KeyCombination kOption4{{.option = true}, PhysicalKey::Digit4};

// Waits (bounded, so a lost event fails instead of hanging) for the next queued event.
std::optional<HotkeyEvent> next_event() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto event = take_hotkey_event()) return event;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// The event's key and state, its time aside.
std::optional<HotkeyEvent> untimed(std::optional<HotkeyEvent> event) {
  if (event) event->time = 0;
  return event;
}

std::vector<HotkeyEvent> untimed_all(std::vector<HotkeyEvent> events) {
  for (HotkeyEvent& event : events) event.time = 0;
  return events;
}

// What the queue holds now, once nothing can arrive any more (the manager is gone), with
// the times aside.
std::vector<HotkeyEvent> queued_events() {
  std::vector<HotkeyEvent> queued;
  while (auto event = take_hotkey_event()) queued.push_back(*event);
  return untimed_all(queued);
}

void expect_stroke_events(std::uint32_t id) {
  EXPECT_EQ(untimed(next_event()), (HotkeyEvent{id, HotkeyState::Pressed}));
  EXPECT_EQ(untimed(next_event()), (HotkeyEvent{id, HotkeyState::Released}));
}

// Whether `later` is no earlier than `earlier` on the server's wrapping clock.
bool in_order(std::uint32_t earlier, std::uint32_t later) {
  return static_cast<std::int32_t>(later - earlier) >= 0;
}

class X11HotkeyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyboard_.usable()) GTEST_SKIP() << "no X display with XTest";
    while (take_hotkey_event()) {
    }
  }
  XTestKeyboard keyboard_;
};

TEST_F(X11HotkeyManagerTest, RegisteredKeyArrivesWhateverTheLockKeys) {
  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  ASSERT_TRUE((*manager)->register_hotkey(kOption4));
  struct Case {
    bool caps_lock;
    bool num_lock;
  };
  for (const Case& c :
       {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "caps " << c.caps_lock << " num " << c.num_lock);
    keyboard_.set_locks(c.caps_lock, c.num_lock);
    keyboard_.stroke({XK_Alt_L}, XK_4);
    expect_stroke_events(kOption4.id());
  }
}

TEST_F(X11HotkeyManagerTest, OnlyTheRegisteredCombinationArrives) {
  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  const KeyCombination control_kp5{{.control = true}, PhysicalKey::Keypad5};
  ASSERT_TRUE((*manager)->register_hotkey(kOption4));
  ASSERT_TRUE((*manager)->register_hotkey(control_kp5));

  keyboard_.stroke({}, XK_4);                     // no modifier
  keyboard_.stroke({XK_Shift_L}, XK_4);           // another modifier
  keyboard_.stroke({XK_Control_L}, XK_KP_Begin);  // keypad 5, found by position
  expect_stroke_events(control_kp5.id());

  ASSERT_TRUE((*manager)->unregister_hotkey(control_kp5));
  keyboard_.stroke({XK_Control_L}, XK_KP_Begin);
  keyboard_.stroke({XK_Alt_L}, XK_4);
  expect_stroke_events(kOption4.id());
}

TEST_F(X11HotkeyManagerTest, F13RegistersWhereItsKeyCarriesXF86Tools) {
  // The evdev keymap has the F13 key on code 191 and puts XF86Tools, not F13, on it.
  constexpr KeyCode kF13Key = 191;
  ASSERT_EQ(keyboard_.symbol(kF13Key), static_cast<KeySym>(XF86XK_Tools));
  ASSERT_EQ(keyboard_.keycode(XK_F13), 0) << "this display's keymap has F13 as a symbol";

  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  const KeyCombination option_f13{{.option = true}, PhysicalKey::F13};
  ASSERT_TRUE((*manager)->register_hotkey(option_f13));
  keyboard_.stroke_key({XK_Alt_L}, kF13Key);
  expect_stroke_events(option_f13.id());
}

TEST_F(X11HotkeyManagerTest, CombinationHeldByAnotherConnectionIsRefusedUntilReleased) {
  auto first = HotkeyManager::create();
  auto second = HotkeyManager::create();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE((*first)->register_hotkey(kOption4));

  const base::Expected<void> refused = (*second)->register_hotkey(kOption4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Alt+4 is already taken by another program");

  first->reset();  // releasing a manager gives its keys back
  ASSERT_TRUE((*second)->register_hotkey(kOption4));
  keyboard_.stroke({XK_Alt_L}, XK_4);
  expect_stroke_events(kOption4.id());
}

// Each event carries the server's time of its key, whenever the queue is read: the stamps
// fall between the server's times before and after the strokes, in the order of the keys.
TEST_F(X11HotkeyManagerTest, EventsCarryTheServersTimeOfTheirKey) {
  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  ASSERT_TRUE((*manager)->register_hotkey(kOption4));
  const std::uint32_t before = keyboard_.server_time();
  keyboard_.stroke({XK_Alt_L}, XK_4);
  const std::uint32_t between = keyboard_.server_time();
  keyboard_.stroke({XK_Alt_L}, XK_4);
  const std::uint32_t after = keyboard_.server_time();
  manager->reset();
  std::vector<HotkeyEvent> events;
  while (auto event = take_hotkey_event()) events.push_back(*event);
  EXPECT_EQ(untimed_all(events),
            (std::vector<HotkeyEvent>{{kOption4.id(), HotkeyState::Pressed},
                                      {kOption4.id(), HotkeyState::Released},
                                      {kOption4.id(), HotkeyState::Pressed},
                                      {kOption4.id(), HotkeyState::Released}}));
  ASSERT_EQ(events.size(), 4U);
  const std::uint32_t times[] = {before,         events[0].time, events[1].time, between,
                                 events[2].time, events[3].time, after};
  for (std::size_t i = 1; i < std::size(times); ++i) {
    EXPECT_TRUE(in_order(times[i - 1], times[i])) << i << ": " << times[i - 1] << " " << times[i];
  }
}

// A pedal pressed just before the keys are let go (a restart) was delivered while it was
// registered: once unregistering, or releasing the manager, has returned, its events must be
// in the queue, not lost with the connection.
TEST_F(X11HotkeyManagerTest, APressJustBeforeLettingGoIsStillQueued) {
  struct Case {
    const char* name;
    bool unregister_first;
  };
  for (const Case& c : {Case{"unregister, then release", true}, Case{"release alone", false}}) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 25; ++round) {
      auto manager = HotkeyManager::create();
      ASSERT_TRUE(manager) << manager.error();
      ASSERT_TRUE((*manager)->register_hotkey(kOption4));
      keyboard_.stroke({XK_Alt_L}, XK_4);
      if (c.unregister_first) {
        ASSERT_TRUE((*manager)->unregister_hotkey(kOption4));
      }
      manager->reset();
      ASSERT_EQ(queued_events(), (std::vector<HotkeyEvent>{{kOption4.id(), HotkeyState::Pressed},
                                                           {kOption4.id(), HotkeyState::Released}}))
          << "round " << round;
    }
  }
}

// A pedal held down is one press, however long the server repeats its key meanwhile.
TEST_F(X11HotkeyManagerTest, AHeldKeyIsOnePress) {
  const auto [delay, interval] = keyboard_.repeat_timing();
  if (delay == 0) GTEST_SKIP() << "this display does not repeat held keys";
  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  ASSERT_TRUE((*manager)->register_hotkey(kOption4));

  keyboard_.set_key(keyboard_.keycode(XK_Alt_L), true);
  keyboard_.set_key(keyboard_.keycode(XK_4), true);
  // Long enough for the server to repeat the key several times.
  std::this_thread::sleep_for(std::chrono::milliseconds(delay + 5 * interval));
  keyboard_.set_key(keyboard_.keycode(XK_4), false);
  // The modifier goes first here, so the key's release no longer carries it.
  keyboard_.set_key(keyboard_.keycode(XK_Alt_L), false);
  expect_stroke_events(kOption4.id());

  keyboard_.set_key(keyboard_.keycode(XK_Alt_L), true);
  keyboard_.set_key(keyboard_.keycode(XK_4), true);
  keyboard_.set_key(keyboard_.keycode(XK_Alt_L), false);
  keyboard_.set_key(keyboard_.keycode(XK_4), false);
  manager->reset();
  EXPECT_EQ(queued_events(), (std::vector<HotkeyEvent>{{kOption4.id(), HotkeyState::Pressed},
                                                       {kOption4.id(), HotkeyState::Released}}));
}

TEST(X11HotkeyManagerNoDisplayTest, MissingOrUnreachableDisplayFailsToCreate) {
  struct Case {
    std::optional<std::string> display;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, "no X display (DISPLAY is not set)"},
      {"", "no X display (DISPLAY is not set)"},
      {":4242", "cannot open X display \":4242\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display.value_or("(unset)"));
    cuelark::testing::ScopedEnv display("DISPLAY", c.display);
    const auto manager = HotkeyManager::create();
    ASSERT_FALSE(manager);
    EXPECT_EQ(manager.error(), c.error);
  }
}

}  // namespace
}  // namespace cuelark::hotkey
