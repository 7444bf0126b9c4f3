#include "cuelark/hotkey/hotkey_events.h"

#include <deque>
#include <mutex>

namespace cuelark::hotkey {
namespace {

struct EventQueue {
  std::mutex lock;  // guards `events`
  std::deque<HotkeyEvent> events;
};

EventQueue& queue() {
  // Never destroyed: event and poll threads may still run while the process exits.
  static auto* const instance = new EventQueue;
  return *instance;
}

}  // namespace

void push_hotkey_event(HotkeyEvent event) {
  EventQueue& q = queue();
  const std::lock_guard guard(q.lock);
  q.events.push_back(event);
}

std::optional<HotkeyEvent> take_hotkey_event() {
  EventQueue& q = queue();
  const std::lock_guard guard(q.lock);
  if (q.events.empty()) return std::nullopt;
  const HotkeyEvent event = q.events.front();
  q.events.pop_front();
  return event;
}

}  // namespace cuelark::hotkey
