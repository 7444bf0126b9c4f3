#pragma once
// The process-wide queue of hot-key events, shared by every manager and outliving them.
//
// On this platform each manager's own event thread fills it from its X connection (the
// window's main loop is not involved, so the pedals keep working while the main thread is
// busy). The poll thread only takes, never waits. Events left in the queue when a service
// is released wait for the next service's poll thread.

#include <cstdint>
#include <optional>

namespace cuelark::hotkey {

enum class HotkeyState : std::uint8_t { Pressed, Released };

struct HotkeyEvent {
  std::uint32_t id = 0;  // the id of the registered combination
  HotkeyState state = HotkeyState::Pressed;
  // When the key went down or up: the window system's own time stamp of the key event, in
  // milliseconds on its clock, which wraps round after about 49.7 days.
  std::uint32_t time = 0;

  friend bool operator==(const HotkeyEvent&, const HotkeyEvent&) = default;
};

void push_hotkey_event(HotkeyEvent event);

// The oldest event, or nothing at once when the queue is empty.
std::optional<HotkeyEvent> take_hotkey_event();

}  // namespace cuelark::hotkey
