#pragma once
// What a pedal sends: a set of modifiers held together with one physical key. Keys are
// positions on the keyboard, not characters, so a pedal works whatever the layout.

#include <cstdint>
#include <string>
#include <string_view>

#include "cuelark/base/expected.h"

namespace cuelark::hotkey {

struct HotkeyConfig;

enum class PhysicalKey : std::uint8_t {
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,  // main row
  Keypad4,
  Keypad5,
  F13,
  F14,
  F15,
  F16,
};

// The key's name in the keyboard description ("AE01".."AE10", "KP4", "KP5", "FK13".."FK16").
std::string_view xkb_key_name(PhysicalKey key);

struct Modifiers {
  bool option = false;  // Alt
  bool control = false;
  bool shift = false;
  bool command = false;  // Super

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyCombination {
  Modifiers modifiers;
  PhysicalKey key = PhysicalKey::Digit0;

  // The number that the combination's events carry. Equal combinations have equal ids.
  std::uint32_t id() const;

  // "Alt+4", "F13", "Control+Shift+KP5": how registration errors name it.
  std::string text() const;

  friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// A configured key name ("4", " F13 ", "kp5") to its key, or "Unsupported key: {}" with the
// trimmed, lower-cased name.
base::Expected<PhysicalKey> parse_code(std::string_view name);

// The one modifier set of all four pedals: none without `require_modifier`, else Control,
// Shift or Command by name and Option for every other text ("alt" and unknown names too).
Modifiers pedal_modifiers(const HotkeyConfig& config);

}  // namespace cuelark::hotkey
