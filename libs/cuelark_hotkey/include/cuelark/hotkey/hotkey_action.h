#pragma once
// The four things a foot pedal can do.

#include <cstdint>
#include <string_view>

namespace cuelark::hotkey {

enum class HotkeyAction : std::uint8_t { Prev = 0, Next = 1, PlayPause = 2, Stop = 3 };

// "Prev", "Next", "PlayPause", "Stop": the name in the poll thread's log line.
std::string_view debug_name(HotkeyAction action);

// "Previous", "Next", "Play", "Stop": the name in registration errors.
std::string_view registration_label(HotkeyAction action);

}  // namespace cuelark::hotkey
