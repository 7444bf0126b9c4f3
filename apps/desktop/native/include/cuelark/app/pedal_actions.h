#pragma once
// What a foot-pedal press does: the controller call it makes and the lines the page hears of
// it, the callback a new hotkey service gets, and the Accessibility request that restarts
// the pedals.

#include <string_view>

#include "cuelark/app/accessibility.h"
#include "cuelark/app/api_response.h"
#include "cuelark/app/app_state.h"
#include "cuelark/app/event_sink.h"
#include "cuelark/hotkey/hotkey_action.h"
#include "cuelark/hotkey/poll_thread.h"

namespace cuelark::app {

// The page's events for a press: a line for its pedal log, and the status line after it.
inline constexpr std::string_view kHotkeyLogEvent = "hotkey-log";
inline constexpr std::string_view kHotkeyStatusEvent = "hotkey-status";

// "Previous", "Next", "Play/Pause", "Stop": the pedal's name in the page's log lines.
std::string_view pedal_label(hotkey::HotkeyAction action);

// One pedal press on an action thread: the controller call under the controller mutex, then,
// with the mutex released, kHotkeyLogEvent and (when there is one) kHotkeyStatusEvent.
void on_action(EventSink& events, ControllerMutex& controller, hotkey::HotkeyAction action);

// A new `on_action` holding its own references to the page's events and the controller, for
// a new service.
hotkey::ActionCallback pedal_callback(const SharedEventSink& events,
                                      const SharedController& controller);

// The body of the commands request_accessibility_permission and open_accessibility_settings.
ApiResponse request_accessibility_permission(
    const SharedEventSink& events, AppState& state,
    const Accessibility& accessibility = platform_accessibility());

}  // namespace cuelark::app
