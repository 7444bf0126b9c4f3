/*
 * Reads the pedal configuration from the data folder, starts or clears the global hotkey service,
 * and turns the outcome into a HotkeyRuntime that holds a status text and a one-line hint.
 * try_start_hotkeys is the one path to a start. It first points CUELARK_DATA at the folder and
 * reads the configuration. It then either clears the service (when pedals are disabled or the
 * start fails) or installs the new service through replace_hotkey_service. refresh_hotkeys clears
 * the running service first, then restarts while holding the runtime lock and stores the new
 * runtime in the application state. Both text builders work from the configuration's key summary
 * and append the configuration note when there is one.
 */
#include "cuelark/app/hotkey_startup.h"

#include <fmt/format.h>

#include "cuelark/app/hotkey_config_file.h"
#include "cuelark/app/pedal_actions.h"
#include "cuelark/app/process_stop.h"
#include "cuelark/base/env.h"
#include "cuelark/base/text.h"
#include "cuelark/hotkey/hotkey_log.h"

namespace cuelark::app {
namespace fs = std::filesystem;
using hotkey::HotkeyConfig;

namespace {

// Appended to the summary only when the start failed; its one placeholder takes the path of the
// running executable.
constexpr std::string_view kAccessibilityHelp =
    "Foot pedals need Accessibility permission.\n\nRecommended:\n1. Allow foot pedal access → "
    "system dialog appears\n2. Open System Settings → Cuelark appears in the list\n3. Turn it on "
    "→ return to the app; hotkeys start automatically\n\nNo manual + browse needed.\nProcess: {}";

// The placeholder takes the key summary, e.g. "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause ·
// Alt+3 Stop".
constexpr std::string_view kHintRunning =
    "Foot pedals: {} (keep the app running; window need not be frontmost)";
// The first placeholder takes the start error, the second the key summary.
constexpr std::string_view kHintNotRunning = "Foot pedals not running: {} (keys: {})";
constexpr std::string_view kHintDisabled = "Foot pedals disabled in config.hotkey.json (keys: {})";

// One start's outcome, made into the runtime with its status text and hint.
HotkeyRuntime runtime_of(const HotkeyConfigReading& reading, const fs::path& file, bool active,
                         const std::optional<std::string>& error) {
  // The summary and the hint are built from the same reading, so a note from reading the
  // configuration shows in both.
  return {.message = build_hotkey_summary(reading.config, file, active, error, reading.note),
          .error = error,
          .active = active,
          .hint = build_pedal_hint(reading.config, active, error, reading.note)};
}

}  // namespace

void set_hotkey_data_folder(const fs::path& data_dir) {
  // Goes through the process environment, so it affects everything that reads CUELARK_DATA later
  // in this process.
  base::env_set("CUELARK_DATA", base::path_text(data_dir));
}

HotkeyRuntime try_start_hotkeys(const SharedEventSink& events, const fs::path& data_dir,
                                const SharedController& controller) {
  // Before anything is logged, so that the hotkey log lands in the data folder.
  set_hotkey_data_folder(data_dir);
  const fs::path file = data_dir / kHotkeyConfigFile;
  // The reading carries the configuration together with an optional note about how it was
  // obtained; the note is passed on to both texts.
  const HotkeyConfigReading reading = obtain_hotkey_config(file);
  const HotkeyConfig& config = reading.config;

  // Disabled means no service at all: any service still running is cleared, and the absence of an
  // error makes the texts say "disabled" rather than "not running".
  if (!config.enabled) {
    clear_hotkey_service();
    return runtime_of(reading, file, false, std::nullopt);
  }
  auto service = start_hotkey_service(events, controller, config);
  if (service) {
    hotkey::replace_hotkey_service(std::move(*service));
    return runtime_of(reading, file, true, std::nullopt);
  }
  // A failed start also clears the service, so no earlier service keeps the keys. The error is
  // handed on, so the summary gains the accessibility help.
  clear_hotkey_service();
  return runtime_of(reading, file, false, service.error());
}

base::Expected<hotkey::HotkeyService> start_hotkey_service(const SharedEventSink& events,
                                                           const SharedController& controller,
                                                           const HotkeyConfig& config) {
  return hotkey::HotkeyHandle::start(config, pedal_callback(events, controller));
}

std::pair<bool, std::string> refresh_hotkeys(const SharedEventSink& events, AppState& state) {
  // Alone and first: the old service must let go of the keys before the new one grabs them.
  clear_hotkey_service();
  // The runtime lock is held across the whole restart, so a reader of the runtime sees either the
  // old outcome or the new one, never a mix.
  auto runtime = state.hotkey->lock();
  // A lock that cannot be taken ends the process with "hotkey lock" on standard error.
  if (!runtime) stop_process("hotkey lock");
  **runtime = try_start_hotkeys(events, state.data_dir, state.controller);
  return {(*runtime)->active, (*runtime)->message};
}

void clear_hotkey_service() {
  hotkey::replace_hotkey_service(std::nullopt);
}

// Example, disabled, no note: "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3
// Stop\nConfig: <path>\nStatus: foot pedal hotkeys disabled". Only the error branch ends with more
// than one line after Status.
std::string build_hotkey_summary(const HotkeyConfig& config, const fs::path& config_path,
                                 bool active, const std::optional<std::string>& error,
                                 const std::optional<std::string>& config_note) {
  const std::string summary = config.summary();
  std::string text = fmt::format("{}\nConfig: {}\n", summary, base::path_text(config_path));
  if (config_note) text += fmt::format("{}\n", *config_note);
  if (active) {
    text += fmt::format("Status: foot pedal hotkeys running ({}, keep app open)", summary);
  } else if (error) {
    text += fmt::format("Status: not running — {}\n", *error);
    text += fmt::format(fmt::runtime(kAccessibilityHelp),
                        base::path_text(hotkey::current_executable()));
  } else {
    text += "Status: foot pedal hotkeys disabled";
  }
  return text;
}

// Example, disabled: "Foot pedals disabled in config.hotkey.json (keys: Alt+4 Previous · … · Alt+3
// Stop)". A note, when present, follows after " — ".
std::string build_pedal_hint(const HotkeyConfig& config, bool active,
                             const std::optional<std::string>& error,
                             const std::optional<std::string>& config_note) {
  const std::string summary = config.summary();
  std::string hint;
  if (active) {
    hint = fmt::format(fmt::runtime(kHintRunning), summary);
  } else if (error) {
    hint = fmt::format(fmt::runtime(kHintNotRunning), *error, summary);
  } else {
    hint = fmt::format(fmt::runtime(kHintDisabled), summary);
  }
  if (config_note) hint += fmt::format(" — {}", *config_note);
  return hint;
}

}  // namespace cuelark::app
