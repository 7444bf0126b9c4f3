#pragma once
// The global hot-key facility: key combinations that reach this program while another
// window has the focus.
//
// Each manager holds its own connection to the X display named by DISPLAY and grabs every
// registered combination on the root window, once for each state of Caps Lock and Num Lock,
// so the pedals act whatever those locks are. Keys are found by their names in the keyboard
// description, not by the symbols the layout puts on them: F13 often carries XF86Tools.
// Registration errors are found at once (a round trip to the server), so a combination that
// another program already holds is refused here, with a text that says so.
//
// Key events reach the process-wide queue (hotkey_events.h) from the manager's own event
// thread. X's error handler is process-wide: the manager installs its own only while its
// requests are in flight and hands every other connection's errors to the one it replaced.

#include <memory>
#include <string_view>

#include "cuelark/base/expected.h"
#include "cuelark/hotkey/key_combination.h"

namespace cuelark::hotkey {

// The facility's short name in log lines and thread names.
inline constexpr std::string_view kFacilityName = "x11-hotkey";

class HotkeyManager {
 public:
  // Fails when DISPLAY is unset or the display cannot be reached.
  static base::Expected<std::unique_ptr<HotkeyManager>> create();

  // Releases the manager: whatever is still registered is unregistered with it.
  ~HotkeyManager();
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  base::Expected<void> register_hotkey(const KeyCombination& combination);
  base::Expected<void> unregister_hotkey(const KeyCombination& combination);

  struct Impl;

 private:
  explicit HotkeyManager(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cuelark::hotkey
