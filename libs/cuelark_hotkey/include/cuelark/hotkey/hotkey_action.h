#pragma once
// The four things a foot pedal can do.

#include <array>
#include <cstdint>
#include <string_view>

namespace cuelark::hotkey {

enum class HotkeyAction : std::uint8_t { Prev = 0, Next = 1, PlayPause = 2, Stop = 3 };

// The pedals in the order everything that lists them uses: the configuration's keys, the
// registered combinations and the poll thread's ids.
inline constexpr std::array<HotkeyAction, 4> kPedalOrder{
    HotkeyAction::Prev, HotkeyAction::Next, HotkeyAction::PlayPause, HotkeyAction::Stop};

// "Prev", "Next", "PlayPause", "Stop": the name in the poll thread's log line.
std::string_view debug_name(HotkeyAction action);

// "Previous", "Next", "Play", "Stop": the name in registration errors.
std::string_view registration_label(HotkeyAction action);

}  // namespace cuelark::hotkey
