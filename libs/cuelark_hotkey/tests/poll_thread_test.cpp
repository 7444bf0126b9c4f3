/*
 * Tests the press filter and the poll thread that turn queued hotkey events into pedal actions.
 * DebounceTest pushes events into the global queue and drains them through drain_events against a
 * clock it sets by hand, so each case controls both the event stamps and the clock reading. The
 * cases fix one debounce window shared by all pedals, an 80 ms floor, and windows measured from
 * the 32-bit stamps across wrap-round. They also cover the clock deciding gaps the stamps cannot
 * show, and a log line for each accepted press. PollThreadTest runs real threads and checks that a
 * stopped thread leaves events queued and lets go of its callback.
 */
#include "cuelark/hotkey/poll_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <vector>

#include "action_recorder.h"
#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::hotkey {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;
using cuelark::testing::ScopedEnv;
using cuelark::testing::TempDir;
using testing::ActionRecorder;
using testing::log_messages;

// Pedal ids in the order Previous, Next, Play/Pause, Stop; any other id is unknown to the filter.
constexpr PedalIds kIds{11, 12, 13, 14};
constexpr std::uint32_t kUnknownId = 99;

void clear_queue() {
  while (take_hotkey_event()) {
  }
}

TEST(EffectiveDebounceTest, HasAFloorOf80Milliseconds) {
  struct Case {
    std::uint64_t configured;
    std::chrono::milliseconds expected;
  };
  for (const Case& c : {Case{0, 80ms}, Case{80, 80ms}, Case{81, 81ms}, Case{1200, 1200ms}}) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(effective_debounce(c.configured), c.expected);
  }
  // The largest settings stay a very long window instead of wrapping to a negative one.
  const auto longest = effective_debounce(std::numeric_limits<std::uint64_t>::max());
  // The largest setting, uint64 max milliseconds, must still be a positive span longer than a
  // century.
  EXPECT_GT(longest, std::chrono::hours(24 * 365 * 100));
  EXPECT_LT(std::chrono::steady_clock::duration::zero(), longest);
}

// The window system's clock at the start of a case: it wraps round during every case.
constexpr std::uint32_t kStampAtStart = 0xFFFFFFFFU - 999U;

// kStampAtStart is 2^32 - 1000, so stamp(1000ms) wraps to 0 and stamp(1200ms) is 200. Gaps must be
// read modulo 2^32 for these cases to pass.
std::uint32_t stamp(std::chrono::milliseconds at) {
  return kStampAtStart + static_cast<std::uint32_t>(at.count());
}

// Feeds the queue directly and drains it as the poll thread does, at chosen clock readings.
class DebounceTest : public ::testing::Test {
 protected:
  // A key event made `at` after the start and taken at once.
  struct Step {
    std::chrono::milliseconds at;
    std::uint32_t id;
    HotkeyState state = HotkeyState::Pressed;
  };

  void SetUp() override { clear_queue(); }

  std::vector<HotkeyAction> run(std::uint64_t debounce_ms, const std::vector<Step>& steps,
                                PedalIds ids = kIds) {
    // Each run gets a fresh filter whose window starts at start_.
    PressFilter filter(ids, effective_debounce(debounce_ms), start_);
    std::vector<HotkeyAction> fired;
    for (const Step& step : steps) {
      // Each step is queued and drained on its own, after the clock is moved to the step's time.
      push_hotkey_event({step.id, step.state, stamp(step.at)});
      now_ = start_ + step.at;
      drain(filter, fired);
    }
    return fired;
  }

  void drain(PressFilter& filter, std::vector<HotkeyAction>& fired) {
    // A default stop_token can never be stopped, so the drain takes every queued event.
    drain_events(filter, clock_, std::stop_token{}, [&](HotkeyAction a) { fired.push_back(a); });
  }

  const TempDir log_dir_;
  const ScopedEnv data_{"CUELARK_DATA", log_dir_.path().string()};
  const Instant start_ = Instant{} + 1000h;
  Instant now_ = start_;
  // The clock reads now_, which run and the cases move by hand.
  const MonotonicClock clock_ = [this] { return now_; };
};

TEST_F(DebounceTest, OneWindowForAllPedals) {
  using A = HotkeyAction;
  constexpr auto kReleased = HotkeyState::Released;
  struct Case {
    const char* name;
    std::uint64_t debounce_ms;
    std::vector<Step> steps;
    std::vector<HotkeyAction> expected;
  };
  // In the first case the press at 1000 ms is dropped without moving the window, so the one at
  // 1300 ms is past 0 + 1200 and acts. An unknown id starts a window but gives no action, and a
  // release neither acts nor starts a window. With 15 s configured, presses at 0 and 4999 ms after
  // the filter's start are dropped and one at 5000 ms acts, while with 1200 ms a press at 0 acts.
  const Case cases[] = {
      {"a dropped press does not extend the window",
       1200,
       {{0ms, 11}, {1000ms, 11}, {1300ms, 11}},
       {A::Prev, A::Prev}},
      {"any pedal within the window is dropped", 1200, {{0ms, 11}, {500ms, 14}}, {A::Prev}},
      {"exactly the debounce later is accepted",
       1200,
       {{0ms, 12}, {1200ms, 13}},
       {A::Next, A::PlayPause}},
      {"an unknown id restarts the window", 1200, {{0ms, kUnknownId}, {500ms, 12}}, {}},
      {"after an unknown id the window ends as usual",
       1200,
       {{0ms, kUnknownId}, {1200ms, 12}},
       {A::Next}},
      {"releases never act and never touch the window",
       1200,
       {{0ms, 11}, {100ms, 11, kReleased}, {1200ms, 12}, {1300ms, 12, kReleased}},
       {A::Prev, A::Next}},
      {"a release alone does nothing", 1200, {{0ms, 11, kReleased}}, {}},
      {"the floor of 80 ms", 0, {{0ms, 11}, {79ms, 12}, {80ms, 13}}, {A::Prev, A::PlayPause}},
      {"a first press is accepted at once with the default", 1200, {{0ms, 14}}, {A::Stop}},
      {"a 15 s debounce drops presses in the first 5 s",
       15000,
       {{0ms, 11}, {4999ms, 11}, {5000ms, 12}},
       {A::Next}},
      {"a clock reading before the window start counts as no time",
       80,
       {{0ms, 11}, {-5000ms, 12}},
       {A::Prev}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.debounce_ms, c.steps), c.expected);
  }
}

// The poll thread may take events long after they were made (a busy machine runs it late):
// the window goes by when each key went down, not by when its event was taken.
TEST_F(DebounceTest, PressesCountAsFarApartAsTheyWereMadeNotAsTheyWereTaken) {
  using A = HotkeyAction;
  struct Taken {
    std::chrono::milliseconds at;
    std::vector<Step> made;  // queued before this take
  };
  struct Case {
    const char* name;
    std::vector<Taken> takes;
    std::vector<HotkeyAction> expected;
  };
  // In an 80 ms window, stamps 150 and 170 are 20 ms apart, so the second is a bounce however it
  // is taken. Stamps 0 and 40 taken 500 ms apart are still only 40 ms apart, so the second is
  // dropped.
  const Case cases[] = {
      {"presses made apart and taken together all act",
       {{1000ms, {{0ms, 11}, {150ms, 14}, {300ms, 12}}}},
       {A::Prev, A::Stop, A::Next}},
      {"a bounce taken together is still one press",
       {{1000ms, {{0ms, 11}, {150ms, 14}, {170ms, 12}}}},
       {A::Prev, A::Stop}},
      {"a bounce taken apart is still one press",
       {{0ms, {{0ms, 13}}}, {500ms, {{40ms, 13}}}},
       {A::PlayPause}},
      {"an unknown id taken together with a pedal restarts the window",
       {{1000ms, {{0ms, kUnknownId}, {50ms, 12}, {200ms, 12}}}},
       {A::Next}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A setting of 0 gives the 80 ms floor for every case here.
    PressFilter filter(kIds, effective_debounce(0), start_);
    std::vector<HotkeyAction> fired;
    for (const Taken& take : c.takes) {
      // All events made before a take are queued first and then drained at the take's clock
      // reading.
      for (const Step& step : take.made) push_hotkey_event({step.id, step.state, stamp(step.at)});
      now_ = start_ + take.at;
      drain(filter, fired);
    }
    EXPECT_EQ(fired, c.expected);
  }
}

TEST_F(DebounceTest, AGapLongerThanTheTimeStampsCanTellIsToldByTheClock) {
  // 2^32 ms (49.7 days) later the window system's clock shows the same time again.
  constexpr std::chrono::milliseconds kWrap{std::int64_t{1} << 32};
  PressFilter filter(kIds, effective_debounce(1200), start_);
  // Both presses carry stamp 500, so by the stamps no time has passed, but the clock shows 2^32 ms
  // and the second press acts. The third is 1 ms later by both measures and falls inside the
  // window.
  EXPECT_EQ(filter.press({11, HotkeyState::Pressed, 500}, start_), HotkeyAction::Prev);
  EXPECT_EQ(filter.press({12, HotkeyState::Pressed, 500}, start_ + kWrap), HotkeyAction::Next);
  EXPECT_EQ(filter.press({13, HotkeyState::Pressed, 501}, start_ + kWrap + 1ms), std::nullopt);
}

TEST_F(DebounceTest, TheEarliestPedalOwnsASharedId) {
  // Id 7 fills the Previous, Next and Stop slots and acts as Previous, the earliest. In the second
  // run, 13 fills Next and Play/Pause and acts as Next.
  EXPECT_EQ(run(0, {{0ms, 7}, {100ms, 7}}, {7, 7, 13, 7}),
            (std::vector{HotkeyAction::Prev, HotkeyAction::Prev}));
  EXPECT_EQ(run(0, {{0ms, 13}}, {11, 13, 13, 14}), std::vector{HotkeyAction::Next});
}

TEST_F(DebounceTest, EveryAcceptedPressIsLoggedByItsShortName) {
  // The Stop at 310 ms is 10 ms after the one at 300 ms and is dropped, which leaves four lines.
  run(0, {{0ms, 11}, {100ms, 12}, {200ms, 13}, {300ms, 14}, {310ms, 14}});
  EXPECT_EQ(log_messages(log_dir_ / "hotkey.log"),
            (std::vector<std::string>{
                "x11-hotkey(poll) fired: Prev", "x11-hotkey(poll) fired: Next",
                "x11-hotkey(poll) fired: PlayPause", "x11-hotkey(poll) fired: Stop"}));
}

TEST_F(DebounceTest, AStopLeavesTheRestOfTheQueueForTheNextService) {
  PressFilter filter(kIds, 80ms, start_);
  // The stop is requested before the drain, so the callback must not run and the event stays
  // queued for whoever drains next.
  push_hotkey_event({11, HotkeyState::Pressed});
  std::stop_source stopped;
  stopped.request_stop();
  drain_events(filter, clock_, stopped.get_token(), [](HotkeyAction) { FAIL(); });
  EXPECT_EQ(take_hotkey_event(), (HotkeyEvent{11, HotkeyState::Pressed}));
}

class PollThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_queue(); }
  const TempDir log_dir_;
  const ScopedEnv data_{"CUELARK_DATA", log_dir_.path().string()};
};

TEST_F(PollThreadTest, PressesReachTheCallbackOnActionThreadsUntilTheThreadEnds) {
  ActionRecorder recorder;
  ActionCallback callback = recorder.callback();
  const std::weak_ptr<const std::function<void(HotkeyAction)>> held = callback;
  auto poll = spawn_poll_thread(std::move(callback), kIds, 80ms);
  ASSERT_TRUE(poll);

  // The release is skipped and only the press gives an action.
  push_hotkey_event({13, HotkeyState::Released});
  push_hotkey_event({13, HotkeyState::Pressed});
  EXPECT_EQ(recorder.wait_for(1), std::vector{HotkeyAction::PlayPause});

  poll->request_stop();
  poll->join();
  // After join nothing takes events, so one pushed now is still in the queue.
  push_hotkey_event({12, HotkeyState::Pressed});
  EXPECT_EQ(take_hotkey_event(), (HotkeyEvent{12, HotkeyState::Pressed}));

  // The ended thread and its finished action thread let go of the callback.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // The check polls for up to 10 s, so a callback that is never let go fails the test instead of
  // hanging it.
  while (!held.expired() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(held.expired());
}

TEST_F(PollThreadTest, AfterARestartOnlyTheNewThreadActs) {
  ActionRecorder old_recorder, new_recorder;
  auto old_poll = spawn_poll_thread(old_recorder.callback(), kIds, 80ms);
  ASSERT_TRUE(old_poll);
  old_poll.reset();  // stops and waits, as a service's release does

  auto new_poll = spawn_poll_thread(new_recorder.callback(), kIds, 80ms);
  ASSERT_TRUE(new_poll);
  push_hotkey_event({14, HotkeyState::Pressed, 1000});
  EXPECT_EQ(new_recorder.wait_for(1), std::vector{HotkeyAction::Stop});
  // The stamps are 1100 - 1000 = 100 ms apart, which is above the 80 ms window.
  push_hotkey_event({11, HotkeyState::Pressed, 1100});  // past the debounce
  EXPECT_EQ(new_recorder.wait_for(2), (std::vector{HotkeyAction::Stop, HotkeyAction::Prev}));
  // wait_for(0) returns at once, so this checks that the old thread, stopped before any push,
  // acted on nothing.
  EXPECT_TRUE(old_recorder.wait_for(0).empty());
}

}  // namespace
}  // namespace cuelark::hotkey
