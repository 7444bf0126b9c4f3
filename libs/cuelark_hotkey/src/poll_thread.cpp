/*
 * Turns queued hotkey events into pedal actions on a background thread. Every 50 ms the poll
 * thread drains the event queue. Releases are skipped, and each press goes through a PressFilter,
 * which drops it if it comes within the debounce time of the last press that got through. A press
 * that gets through and whose id matches a pedal yields that pedal's action. Each fired action
 * runs the callback on its own detached thread, so a slow callback does not hold up polling. The
 * clock is passed in and read once per press.
 */
#include "cuelark/hotkey/poll_thread.h"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/hotkey/hotkey_log.h"
#include "cuelark/hotkey/hotkey_manager.h"

namespace cuelark::hotkey {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollPeriod = 50ms;
// The first press is measured from ten seconds before start, so it passes any debounce of up to 10
// s.
constexpr auto kStartBacklog = 10s;
// A gap of 2^31-1 ms (about 24.8 days) or more is taken from the steady clock instead, since a
// signed 32-bit difference of stamps cannot express it.
constexpr std::chrono::milliseconds kLongestStampedGap{std::numeric_limits<std::int32_t>::max()};

// The press is lost when no thread can be started; the poll thread goes on regardless.
void start_action_thread(const ActionCallback& callback, HotkeyAction action) {
  try {
    std::thread([callback, action] { (*callback)(action); }).detach();
  } catch (const std::system_error&) {
  }
}

void run_poll_thread(const std::stop_token& stop, const ActionCallback& callback, PedalIds ids,
                     std::chrono::milliseconds debounce, const MonotonicClock& clock) {
  PressFilter filter(ids, debounce, clock());
  const auto fire = [&callback](HotkeyAction action) { start_action_thread(callback, action); };
  while (!stop.stop_requested()) {
    // Because the sleep comes first, a press waits up to 50 ms, and a stop request is seen only
    // after the current sleep.
    std::this_thread::sleep_for(kPollPeriod);
    drain_events(filter, clock, stop, fire);
  }
}

}  // namespace

// Examples: 20 gives 80 and 500 stays 500. A value larger than nanoseconds::max expressed in
// milliseconds is capped to that.
std::chrono::milliseconds effective_debounce(std::uint64_t debounce_ms) {
  // Comparisons with clock readings happen in nanoseconds; keep the product in range.
  constexpr auto kLongest =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max());
  const std::uint64_t floored = std::max<std::uint64_t>(debounce_ms, 80);
  const auto longest = static_cast<std::uint64_t>(kLongest.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(floored, longest)));
}

PressFilter::PressFilter(PedalIds ids, std::chrono::milliseconds debounce,
                         std::chrono::steady_clock::time_point start)
    : ids_(ids), debounce_(debounce), window_start_(start - kStartBacklog) {}

std::chrono::steady_clock::duration PressFilter::elapsed(
    const HotkeyEvent& event, std::chrono::steady_clock::time_point now) const {
  using std::chrono::steady_clock;
  // Before any press has got through, elapsed time is counted from the backlogged start and is
  // never negative.
  if (!last_) return std::max(now - window_start_, steady_clock::duration::zero());
  // The time stamps wrap round: past half their range a gap is told by the clock, on which
  // a late take is small beside such a span.
  const steady_clock::duration since_taken = now - last_->taken;
  if (since_taken >= kLongestStampedGap) return since_taken;
  // The difference modulo 2^32, read as signed: a stamp before the last one is no time.
  const auto gap = static_cast<std::int32_t>(event.time - last_->time);
  return std::chrono::milliseconds(std::max<std::int32_t>(gap, 0));
}

std::optional<HotkeyAction> PressFilter::press(const HotkeyEvent& event,
                                               std::chrono::steady_clock::time_point now) {
  if (elapsed(event, now) < debounce_) return std::nullopt;
  // The stamp is updated for any press that passes the debounce, even one whose id matches no
  // pedal, so such a press still restarts the window.
  last_ = LastPress{event.time, now};
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    // ids_[i] maps to kPedalOrder[i]: the order in which pedal_combinations built the ids.
    if (ids_[i] == event.id) return kPedalOrder[i];
  }
  return std::nullopt;
}

void drain_events(PressFilter& filter, const MonotonicClock& clock, const std::stop_token& stop,
                  const std::function<void(HotkeyAction)>& fire) {
  while (!stop.stop_requested()) {
    const std::optional<HotkeyEvent> event = take_hotkey_event();
    // Returns once the queue is empty. A stop request ends draining between events and leaves the
    // rest queued.
    if (!event) return;
    // Releases never reach the filter, so they do not restart the debounce window.
    if (event->state == HotkeyState::Released) continue;
    const std::optional<HotkeyAction> action = filter.press(*event, clock());
    if (!action) continue;
    hotkey_log(fmt::format("{}(poll) fired: {}", kFacilityName, debug_name(*action)));
    fire(*action);
  }
}

std::optional<std::jthread> spawn_poll_thread(ActionCallback callback, PedalIds ids,
                                              std::chrono::milliseconds debounce,
                                              MonotonicClock clock) {
  try {
    std::jthread thread([callback = std::move(callback), ids, debounce,
                         clock = std::move(clock)](const std::stop_token& stop) {
      run_poll_thread(stop, callback, ids, debounce, clock);
    });
    const std::string name = fmt::format("{}-poll", kFacilityName);
    ::pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
    return thread;
  } catch (const std::system_error&) {
    // If the thread cannot be created, nullopt is returned, and the caller runs without polling.
    return std::nullopt;
  }
}

}  // namespace cuelark::hotkey
