/*
 * Maps each HotkeyAction to two fixed names by indexing a four-entry table with the action's
 * value: a short one for debug log lines and one for registration error messages.
 */
#include "cuelark/hotkey/hotkey_action.h"

#include <array>
#include <cstddef>

namespace cuelark::hotkey {
namespace {

struct ActionNames {
  std::string_view debug;
  std::string_view registration;
};

// Indexed by the action's value.
constexpr std::array<ActionNames, 4> kNames{{
    {"Prev", "Previous"},
    {"Next", "Next"},
    {"PlayPause", "Play"},
    {"Stop", "Stop"},
}};

}  // namespace

// at() throws std::out_of_range for any value past the table's fourth entry.
std::string_view debug_name(HotkeyAction action) {
  return kNames.at(static_cast<std::size_t>(action)).debug;
}

std::string_view registration_label(HotkeyAction action) {
  return kNames.at(static_cast<std::size_t>(action)).registration;
}

}  // namespace cuelark::hotkey
