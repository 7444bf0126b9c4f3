#include "cuelark/app/hotkey_startup.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cuelark/app/process_stop.h"
#include "cuelark/base/env.h"
#include "cuelark/base/text.h"
#include "cuelark/core/song_book/catalog_config.h"
#include "cuelark/hotkey/hotkey_log.h"

namespace cuelark::app {
namespace fs = std::filesystem;
using hotkey::HotkeyAction;
using hotkey::HotkeyConfig;
using hotkey::HotkeyResult;

namespace {

constexpr std::string_view kAccessibilityHelp =
    "Foot pedals need Accessibility permission.\n\nRecommended:\n1. Allow foot pedal access → "
    "system dialog appears\n2. Open System Settings → Cuelark appears in the list\n3. Turn it on "
    "→ return to the app; hotkeys start automatically\n\nNo manual + browse needed.\nProcess: {}";

constexpr std::string_view kGranted = "Accessibility granted — foot pedal hotkeys started";

constexpr std::string_view kPromptOpened =
    "System permission dialog opened.\n\n1. Click Open System Settings in the dialog\n2. Cuelark "
    "should appear in the list\n3. Turn it on, return to this app — hotkeys start "
    "automatically\n\nNo need to click + and browse manually.";

bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// The older places of the pedal file, in the order they are looked at.
std::vector<fs::path> legacy_config_locations() {
  return {fs::path("scripts") / kHotkeyConfigFile,
          fs::path(home_folder()) / "Desktop/cuelark-en/scripts" / kHotkeyConfigFile};
}

HotkeyResult<HotkeyConfig> locate_or_create_config(const fs::path& file) {
  HotkeyConfig config;
  if (is_file(file)) {
    auto loaded = HotkeyConfig::load(file);
    if (!loaded) return loaded;
    config = std::move(*loaded);
  } else {
    std::optional<fs::path> legacy;
    for (const fs::path& place : legacy_config_locations()) {
      if (is_file(place)) {
        legacy = place;
        break;
      }
    }
    if (legacy) {
      auto loaded = HotkeyConfig::load(*legacy);
      if (!loaded) return loaded;
      config = std::move(*loaded);
    } else {
      config = HotkeyConfig::defaults();
    }
    if (auto saved = config.save(file); !saved) return hotkey::fail(saved.error());
  }
  // Older files name the modifier "alt"; the registration reads it as Option either way, but
  // the file and the summary should say what the pedals hold.
  if (base::ascii_lower(config.modifier) == "alt") {
    config.modifier = "option";
    if (auto saved = config.save(file); !saved) return hotkey::fail(saved.error());
  }
  return config;
}

// A file that cannot be read is left as it is (the operator can repair it) and the pedals
// start with the defaults for now.
HotkeyConfig obtain_hotkey_config(const fs::path& file) {
  auto config = locate_or_create_config(file);
  if (config) return std::move(*config);
  std::fprintf(stderr, "Hotkey config load failed: %s\n", config.error().c_str());
  return HotkeyConfig::defaults();
}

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

void set_hotkey_data_folder(const fs::path& data_dir) {
  base::env_set("CUELARK_DATA", base::path_text(data_dir));
}

HotkeyRuntime try_start_hotkeys(const SharedEventSink& events, const fs::path& data_dir,
                                const SharedController& controller) {
  // Before anything is logged, so that the hotkey log lands in the data folder.
  set_hotkey_data_folder(data_dir);
  const fs::path file = data_dir / kHotkeyConfigFile;
  const HotkeyConfig config = obtain_hotkey_config(file);

  if (!config.enabled) {
    clear_hotkey_service();
    return {.message = build_hotkey_summary(config, file, false, std::nullopt),
            .error = std::nullopt,
            .active = false};
  }
  auto service = start_hotkey_service(events, controller, config);
  if (service) {
    hotkey::replace_hotkey_service(std::move(*service));
    return {.message = build_hotkey_summary(config, file, true, std::nullopt),
            .error = std::nullopt,
            .active = true};
  }
  clear_hotkey_service();
  return {.message = build_hotkey_summary(config, file, false, service.error()),
          .error = service.error(),
          .active = false};
}

HotkeyResult<hotkey::HotkeyService> start_hotkey_service(const SharedEventSink& events,
                                                         const SharedController& controller,
                                                         const HotkeyConfig& config) {
  auto callback = std::make_shared<const std::function<void(HotkeyAction)>>(
      [events, controller](HotkeyAction action) { on_action(*events, *controller, action); });
  return hotkey::HotkeyHandle::start(config, std::move(callback));
}

std::pair<bool, std::string> refresh_hotkeys(const SharedEventSink& events, AppState& state) {
  // Alone and first: the old service must let go of the keys before the new one grabs them.
  clear_hotkey_service();
  auto runtime = state.hotkey->lock();
  if (!runtime) stop_process("hotkey lock");
  **runtime = try_start_hotkeys(events, state.data_dir, state.controller);
  return {(*runtime)->active, (*runtime)->message};
}

void clear_hotkey_service() {
  hotkey::replace_hotkey_service(std::nullopt);
}

std::string build_hotkey_summary(const HotkeyConfig& config, const fs::path& config_path,
                                 bool active, const std::optional<std::string>& error) {
  const std::string summary = config.summary();
  std::string text = fmt::format("{}\nConfig: {}\n", summary, base::path_text(config_path));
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

void on_action(EventSink& events, ControllerMutex& controller, HotkeyAction action) {
  const std::string_view label = pedal_label(action);
  std::optional<Result<ControllerOutcome>> result;
  {
    auto guard = controller.lock();
    if (!guard) {
      events.send("hotkey-log", fmt::format("✗ {}: controller lock failed", label));
      return;
    }
    result = run_pedal(**guard, action);
  }
  // The controller is free again before the page hears of the press: the page answers an
  // event with a status request, which must not queue behind this press.
  if (!*result) {
    events.send("hotkey-log", fmt::format("✗ Pedal {}: {}", label, result->error().display_text()));
    return;
  }
  const ControllerOutcome& outcome = **result;
  events.send("hotkey-log", outcome.message.empty()
                                ? fmt::format("✓ Pedal {}", label)
                                : fmt::format("✓ Pedal {}: {}", label, outcome.message));
  if (!outcome.status.empty()) events.send("hotkey-status", outcome.status);
}

ApiResponse request_accessibility_permission(const SharedEventSink& events, AppState& state,
                                             const Accessibility& accessibility) {
  if (accessibility.is_process_trusted()) {
    auto [active, message] = refresh_hotkeys(events, state);
    if (active) return {.ok = true, .message = std::string(kGranted), .status = {}};
    return {.ok = false, .message = std::move(message), .status = {}};
  }
  accessibility.prompt_for_trust();
  accessibility.open_trust_settings();
  return {.ok = false, .message = std::string(kPromptOpened), .status = {}};
}

}  // namespace cuelark::app
