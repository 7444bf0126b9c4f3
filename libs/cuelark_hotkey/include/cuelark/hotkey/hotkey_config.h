#pragma once
// The foot-pedal settings of "config.hotkey.json": which four keys are the pedals, the
// modifier held with them, the debounce between accepted presses and whether they are on.

#include <cstdint>
#include <filesystem>
#include <string>

#include "cuelark/base/expected.h"

namespace cuelark::hotkey {

// The defaults of `stop_key` and `modifier`, also used for a file that lacks those keys.
std::string default_stop();
std::string default_modifier();

// A plain value: texts are kept exactly as read (not trimmed, not lower-cased) and no
// combination of values is refused here; unusable keys show only when the service starts.
struct HotkeyConfig {
  bool enabled = true;
  std::string prev_key = "4";
  std::string next_key = "5";
  std::string play_key = "2";
  std::string stop_key = default_stop();
  bool require_modifier = true;
  std::string modifier = default_modifier();
  std::uint64_t debounce_ms = 1200;  // the service applies a floor of 80
  bool swallow_keys = true;          // kept and written back; nothing reads it
  bool debug = false;                // kept and written back; nothing reads it

  // The record of defaults (`default` itself is a C++ keyword).
  static HotkeyConfig defaults();

  // Reads the file strictly. A read failure gives the system's text alone; a content
  // failure gives the JSON reader's text ending " at line {} column {}".
  static base::Expected<HotkeyConfig> load(const std::filesystem::path& path);

  // Writes all ten keys, creating the folders on the way. Never falls back to anything:
  // the error text goes to the caller, and a failure leaves what the file system holds.
  base::Expected<void> save(const std::filesystem::path& path) const;

  // "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop" for the defaults: the
  // modifier shown by the Linux key that registers for it (Option as Alt, Command as Super).
  std::string summary() const;

  friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;
};

}  // namespace cuelark::hotkey
