/*
 * Connects foot-pedal actions to the show controller and reports each press to the page as events.
 * pedal_callback captures the shared sink and controller. Each press then goes through on_action,
 * which runs the action under the controller lock and releases it before sending a log line, plus
 * a status event when the outcome carries one. request_accessibility_permission either restarts
 * the hotkeys through refresh_hotkeys, when the process is already trusted, or opens the system
 * prompt and the settings.
 */
#include "cuelark/app/pedal_actions.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "cuelark/app/hotkey_startup.h"

namespace cuelark::app {
using hotkey::HotkeyAction;

namespace {

constexpr std::string_view kGranted = "Accessibility granted — foot pedal hotkeys started";

constexpr std::string_view kPromptOpened =
    "System permission dialog opened.\n\n1. Click Open System Settings in the dialog\n2. Cuelark "
    "should appear in the list\n3. Turn it on, return to this app — hotkeys start "
    "automatically\n\nNo need to click + and browse manually.";

// Stop leaves the switch and falls through to stop(), so a value outside the four named actions
// also stops playback.
Result<ControllerOutcome> run_pedal(ShowController& controller, HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Prev:
      return controller.prev();
    case HotkeyAction::Next:
      return controller.next();
    case HotkeyAction::PlayPause:
      return controller.toggle_play_pause();
    case HotkeyAction::Stop:
      break;
  }
  return controller.stop();
}

}  // namespace

// Stop is likewise the label for any value not matched above.
std::string_view pedal_label(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Prev:
      return "Previous";
    case HotkeyAction::Next:
      return "Next";
    case HotkeyAction::PlayPause:
      return "Play/Pause";
    case HotkeyAction::Stop:
      break;
  }
  return "Stop";
}

void on_action(EventSink& events, ControllerMutex& controller, HotkeyAction action) {
  const std::string_view label = pedal_label(action);
  // Every line, success or failure, goes out on the hotkey log event.
  const auto log = [&events](const std::string& line) {
    events.send(std::string(kHotkeyLogEvent), line);
  };
  // Kept outside the lock's scope so the result outlives the guard.
  std::optional<Result<ControllerOutcome>> result;
  {
    auto guard = controller.lock();
    // An unusable controller lock is reported and the press dropped; the process keeps running.
    if (!guard) {
      log(fmt::format("✗ {}: controller lock failed", label));
      return;
    }
    result = run_pedal(**guard, action);
  }
  // The controller is free again before the page hears of the press: the page answers an
  // event with a status request, which must not queue behind this press.
  if (!*result) {
    log(fmt::format("✗ Pedal {}: {}", label, result->error().display_text()));
    return;
  }
  const ControllerOutcome& outcome = **result;
  // Example: Next with an empty message logs "✓ Pedal Next"; with a message it logs "✓ Pedal Next:
  // <message>".
  log(outcome.message.empty() ? fmt::format("✓ Pedal {}", label)
                              : fmt::format("✓ Pedal {}: {}", label, outcome.message));
  // No status event for an empty status, so the page keeps its last one.
  if (!outcome.status.empty()) events.send(std::string(kHotkeyStatusEvent), outcome.status);
}

hotkey::ActionCallback pedal_callback(const SharedEventSink& events,
                                      const SharedController& controller) {
  // The lambda copies both shared pointers, so the sink and controller stay alive as long as the
  // hotkey service keeps this callback.
  return std::make_shared<const std::function<void(HotkeyAction)>>(
      [events, controller](HotkeyAction action) { on_action(*events, *controller, action); });
}

ApiResponse request_accessibility_permission(const SharedEventSink& events, AppState& state,
                                             const Accessibility& accessibility) {
  // Trusted already: the pedals are restarted. The reply is ok only when they are now running;
  // otherwise it carries the full summary from the restart.
  if (accessibility.is_process_trusted()) {
    auto [active, message] = refresh_hotkeys(events, state);
    if (active) return {.ok = true, .message = std::string(kGranted), .status = {}};
    return {.ok = false, .message = std::move(message), .status = {}};
  }
  // Not trusted: nothing is restarted here. The reply is always not ok and explains how the user
  // finishes granting permission.
  accessibility.prompt_for_trust();
  accessibility.open_trust_settings();
  return {.ok = false, .message = std::string(kPromptOpened), .status = {}};
}

}  // namespace cuelark::app
