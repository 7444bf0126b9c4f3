#include "cuelark/hotkey/hotkey_action.h"

namespace cuelark::hotkey {

std::string_view debug_name(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Prev:
      return "Prev";
    case HotkeyAction::Next:
      return "Next";
    case HotkeyAction::PlayPause:
      return "PlayPause";
    case HotkeyAction::Stop:
      return "Stop";
  }
  return "Prev";
}

std::string_view registration_label(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Prev:
      return "Previous";
    case HotkeyAction::Next:
      return "Next";
    case HotkeyAction::PlayPause:
      return "Play";
    case HotkeyAction::Stop:
      return "Stop";
  }
  return "Previous";
}

}  // namespace cuelark::hotkey
