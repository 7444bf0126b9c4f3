#pragma once
// The foot pedals started with the show: the hotkey service started from the configuration
// (hotkey_config_file.h) with the callback of pedal_actions.h, restarted, cleared, and the
// status text the operator reads about it.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "cuelark/app/app_state.h"
#include "cuelark/app/event_sink.h"
#include "cuelark/base/expected.h"
#include "cuelark/hotkey/hotkey_config.h"
#include "cuelark/hotkey/hotkey_service.h"

namespace cuelark::app {

// Points CUELARK_DATA at the data folder, where the hotkey log goes. Made once more before the
// shell starts, so that the variable already exists when the start-ups run: glibc moves the
// environment block when a variable is added, and a thread of GTK, fontconfig or WebKit reading
// it at that moment (they do not take the program's environment lock) follows a freed pointer,
// while a new value for an existing variable moves nothing.
void set_hotkey_data_folder(const std::filesystem::path& data_dir);

// Points CUELARK_DATA at the data folder, reads the configuration anew and starts the pedals
// when they are enabled. Always answers a runtime: problems end up in it or on standard
// error. Main thread.
HotkeyRuntime try_start_hotkeys(const SharedEventSink& events,
                                const std::filesystem::path& data_dir,
                                const SharedController& controller);

// A new pedal callback on the controller, handed to a new service.
base::Expected<hotkey::HotkeyService> start_hotkey_service(const SharedEventSink& events,
                                                           const SharedController& controller,
                                                           const hotkey::HotkeyConfig& config);

// Empties the slot first (so the old keys are free), then starts anew and keeps the new
// runtime in the state. Answers its active flag and message. Stops the process with "hotkey
// lock" when the state's runtime mutex is unusable.
std::pair<bool, std::string> refresh_hotkeys(const SharedEventSink& events, AppState& state);

// Releases the running service, if any: its keys stop working and its poll thread ends.
void clear_hotkey_service();

// The hotkey status text: the keys, the file, what is wrong with the file (when `config_note`
// says so), one status line and, when the start failed, the Accessibility help.
std::string build_hotkey_summary(const hotkey::HotkeyConfig& config,
                                 const std::filesystem::path& config_path, bool active,
                                 const std::optional<std::string>& error,
                                 const std::optional<std::string>& config_note = std::nullopt);

// The page's pedal hint for the same start, on one line.
std::string build_pedal_hint(const hotkey::HotkeyConfig& config, bool active,
                             const std::optional<std::string>& error,
                             const std::optional<std::string>& config_note);

}  // namespace cuelark::app
