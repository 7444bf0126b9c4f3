#pragma once
// The poll thread: wakes every 50 ms, drains the event queue, drops releases and presses
// that come within the debounce of the last accepted one, and runs the action callback for
// every accepted press on a short thread of its own, so it never waits for the show.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "cuelark/hotkey/hotkey_action.h"
#include "cuelark/hotkey/hotkey_events.h"

namespace cuelark::hotkey {

// Called from any thread, several at once; the poll thread holds one reference for its
// life and every action thread one more while its call runs.
using ActionCallback = std::shared_ptr<const std::function<void(HotkeyAction)>>;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The combination ids of the pedals Previous, Next, Play/Pause and Stop.
using PedalIds = std::array<std::uint32_t, 4>;

// The debounce the service uses: `debounce_ms` with a floor of 80 ms (and capped where the
// clock's arithmetic would overflow, which is centuries).
std::chrono::milliseconds effective_debounce(std::uint64_t debounce_ms);

// One debounce window for all four pedals, and the mapping of ids to actions. Presses are
// judged by their own times, so two presses that a late poll takes together still count as
// far apart as they were made, and a key that bounced still counts as one press however far
// apart the two are taken.
class PressFilter {
 public:
  // The window starts as if the last accepted press were 10 s before `start`, so a first
  // press is accepted at once unless the debounce is longer than that.
  PressFilter(PedalIds ids, std::chrono::milliseconds debounce,
              std::chrono::steady_clock::time_point start);

  // A pressed event, taken at `now`: its action, or nothing when it is dropped. A press within
  // the window leaves the window alone; a press with an id of no pedal restarts it.
  std::optional<HotkeyAction> press(const HotkeyEvent& event,
                                    std::chrono::steady_clock::time_point now);

 private:
  // The press that last restarted the window: its own time, and when it was taken.
  struct LastPress {
    std::uint32_t time;
    std::chrono::steady_clock::time_point taken;
  };

  std::chrono::steady_clock::duration elapsed(const HotkeyEvent& event,
                                              std::chrono::steady_clock::time_point now) const;

  PedalIds ids_;
  std::chrono::milliseconds debounce_;
  // Until a first press restarts the window, it is measured on the clock from here.
  std::chrono::steady_clock::time_point window_start_;
  std::optional<LastPress> last_;
};

// Takes events until the queue is empty or a stop is asked for (looked at before each
// take). Releases are skipped without reading the clock; every accepted press is logged
// and handed to `fire`.
void drain_events(PressFilter& filter, const MonotonicClock& clock, const std::stop_token& stop,
                  const std::function<void(HotkeyAction)>& fire);

// Starts the poll thread, named after the facility with "-poll"; stopping and joining the
// returned thread ends it within about one 50 ms period. Nothing when it cannot be started.
std::optional<std::jthread> spawn_poll_thread(
    ActionCallback callback, PedalIds ids, std::chrono::milliseconds debounce,
    MonotonicClock clock = std::chrono::steady_clock::now);

}  // namespace cuelark::hotkey
