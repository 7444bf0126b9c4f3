#include "cuelark/hotkey/hotkey_events.h"

#include <deque>
#include <mutex>

namespace cuelark::hotkey {
namespace {

struct EventQueue {
  std::mutex lock;  // guards `events`
  std::deque<HotKeyEvent> events;
};

EventQueue& queue() {
  // Never destroyed: event and poll threads may still run while the process exits.
  static auto* const instance = new EventQueue;
  return *instance;
}

}  // namespace

void push_hotkey_event(HotKeyEvent event) {
  EventQueue& q = queue();
  const std::lock_guard guard(q.lock);
  q.events.push_back(event);
}

std::optional<HotKeyEvent> take_hotkey_event() {
  EventQueue& q = queue();
  const std::lock_guard guard(q.lock);
  if (q.events.empty()) return std::nullopt;
  const HotKeyEvent event = q.events.front();
  q.events.pop_front();
  return event;
}

}  // namespace cuelark::hotkey
