#include "cuelark/hotkey/key_combination.h"

#include <array>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "cuelark/hotkey/hotkey_config.h"

namespace cuelark::hotkey {
namespace {

struct KeyName {
  std::string_view config_name;  // as written in the configuration, lower-cased
  std::string_view xkb_name;
  std::string_view shown;  // in registration errors
};

// Indexed by PhysicalKey.
constexpr std::array<KeyName, 16> kKeys{{
    {"0", "AE10", "0"},
    {"1", "AE01", "1"},
    {"2", "AE02", "2"},
    {"3", "AE03", "3"},
    {"4", "AE04", "4"},
    {"5", "AE05", "5"},
    {"6", "AE06", "6"},
    {"7", "AE07", "7"},
    {"8", "AE08", "8"},
    {"9", "AE09", "9"},
    {"kp4", "KP4", "KP4"},
    {"kp5", "KP5", "KP5"},
    {"f13", "FK13", "F13"},
    {"f14", "FK14", "F14"},
    {"f15", "FK15", "F15"},
    {"f16", "FK16", "F16"},
}};

const KeyName& key_name(PhysicalKey key) {
  return kKeys.at(static_cast<std::size_t>(key));
}

}  // namespace

std::string_view xkb_key_name(PhysicalKey key) {
  return key_name(key).xkb_name;
}

std::uint32_t KeyCombination::id() const {
  const std::uint32_t mods = (modifiers.option ? 1U : 0U) | (modifiers.control ? 2U : 0U) |
                             (modifiers.shift ? 4U : 0U) | (modifiers.command ? 8U : 0U);
  return (mods << 8U) | (static_cast<std::uint32_t>(key) + 1U);
}

std::string KeyCombination::text() const {
  std::string out;
  // The keys a Linux keyboard has: Option is held as Alt, Command as Super.
  if (modifiers.option) out += "Alt+";
  if (modifiers.control) out += "Control+";
  if (modifiers.shift) out += "Shift+";
  if (modifiers.command) out += "Super+";
  out += key_name(key).shown;
  return out;
}

base::Expected<PhysicalKey> parse_code(std::string_view name) {
  const std::string wanted = base::to_lower_full(base::trim_white_space(name));
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i].config_name == wanted) return static_cast<PhysicalKey>(i);
  }
  return base::fail(fmt::format("Unsupported key: {}", wanted));
}

// Any name it does not know holds Option (Alt); the pedal line's table in hotkey_config.cpp
// shows such a name as written instead, and says why the two differ.
Modifiers pedal_modifiers(const HotkeyConfig& config) {
  Modifiers mods;
  if (!config.require_modifier) return mods;
  const std::string name = base::to_lower_full(config.modifier);
  if (name == "ctrl" || name == "control") {
    mods.control = true;
  } else if (name == "shift") {
    mods.shift = true;
  } else if (name == "super" || name == "win" || name == "windows") {
    mods.command = true;
  } else {
    mods.option = true;
  }
  return mods;
}

}  // namespace cuelark::hotkey
