/*
 * Maps each command name the page sends to a handler in a static table, looks the name up on each
 * request and answers with an ApiResponse written as JSON; product_info answers its own object
 * instead. Most handlers first find the AppState the setup hook registered, and reject the call
 * with the shell's state-not-managed error when it is absent. Controller commands run one
 * operation while holding the controller mutex and answer only after releasing it. Hotkey commands
 * read the runtime under its own mutex. pick_show_folder runs as a task so that no lock is held
 * while its dialog is open, and a poisoned mutex stops the process.
 */
#include "cuelark/app/commands.h"

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cuelark/app/app_config.h"
#include "cuelark/app/event_sink.h"
#include "cuelark/app/file_manager.h"
#include "cuelark/app/hotkey_startup.h"
#include "cuelark/app/pedal_actions.h"
#include "cuelark/app/process_stop.h"
#include "cuelark/base/files.h"
#include "cuelark/base/text.h"
#include "cuelark/core/song_book/catalog_config.h"
#include "cuelark/core/song_book/setlist_builder.h"
#include "cuelark/hotkey/hotkey_config.h"
#include "cuelark/hotkey/hotkey_log.h"

namespace cuelark::app {
namespace fs = std::filesystem;
using webshell::AppHandle;
using webshell::Invocation;

namespace {

constexpr std::string_view kPickTitle = "Choose MP3/WAV folder for live show";

// Always resolves, never rejects: a failed operation still reaches the page as a normal reply with
// ok false.
void answer(const Invocation& call, const ApiResponse& response) {
  call.responder.resolve_json(to_json(response));
}

// The state, or the shell's own error when the setup hook has not registered it yet.
AppState* state_of(AppHandle& app, const Invocation& call) {
  auto* state = app.state().try_get<AppState>();
  // The call is already rejected when null comes back, so callers must return without answering it
  // again.
  if (state == nullptr) call.responder.reject(webshell::errors::state_not_managed(call.command));
  return state;
}

// A controller operation under the controller lock, answered by the controller reply rule
// once the lock is released.
template <class Operation>
void controller_command(AppHandle& app, Invocation& call, Operation operation) {
  AppState* state = state_of(app, call);
  if (state == nullptr) return;
  ApiResponse response;
  {
    // The guard lives only inside this block, so the reply is sent after the mutex is released and
    // a pedal press waits only for the operation itself.
    auto controller = lock_controller(*state);
    response = controller_reply(operation(*controller));
  }
  answer(call, response);
}

// The command of a controller operation that takes no argument.
template <Result<ControllerOutcome> (ShowController::*operation)()>
void controller_operation(AppHandle& app, Invocation& call) {
  // The member pointer is a template argument, so each operation becomes its own plain function
  // that fits the Command pointer type of the table.
  controller_command(app, call, [](ShowController& c) { return (c.*operation)(); });
}

ApiResponse build_show(AppState& state) {
  // One lock covers building, set_show and the status line, so no pedal press or other command
  // sees a show that is only half set.
  auto controller = lock_controller(state);
  ShowController& show_controller = *controller;
  auto show = build_show_from_catalog(show_controller.paths());
  if (!show) return error_reply(show.error());
  // Read before set_show takes the show by move.
  const std::size_t songs = show->slots.size();
  show_controller.set_show(std::move(*show));
  const std::string message = fmt::format("Live show setlist: {} songs\n{}", songs,
                                          base::path_text(show_controller.paths().show_path));
  auto status = show_controller.status_line();
  // A failing status line is reported as an error even though the new show is already in place.
  if (!status) return error_reply(status.error());
  return {.ok = true, .message = message, .status = std::move(*status)};
}

// The folder picker holds no lock while it is open, so the window, the pedals and the other
// commands go on until the operator answers. The answer is awaited on the blocking pool, and
// the task waits for that on the worker it runs on, which stays taken until the operator
// answers; the other workers take the other commands.
void pick_show_folder(AppHandle& app, const Invocation& call) {
  // The responder and command name are copied because the task outlives this call; app is captured
  // by reference.
  app.tasks().spawn([&app, responder = call.responder, command = call.command] {
    auto* state = app.state().try_get<AppState>();
    if (state == nullptr) {
      responder.reject(webshell::errors::state_not_managed(command));
      return;
    }
    using Choice = std::optional<fs::path>;
    // Shared so that the dialog's callback keeps the promise alive on its own.
    auto channel = std::make_shared<std::promise<Choice>>();
    std::future<Choice> chosen = channel->get_future();
    app.pick_folder(std::string(kPickTitle), [channel](Choice folder) {
      try {
        channel->set_value(std::move(folder));
      } catch (const std::future_error&) {
        // Already answered: the channel holds one answer.
      }
    });
    // After this reset the callback is the only owner: if the shell drops the callback without
    // calling it, the promise is destroyed, get throws broken_promise, and the blocking task turns
    // that into nullopt, answered as Cancelled.
    channel.reset();
    auto waited = app.tasks().spawn_blocking([chosen = std::move(chosen)]() mutable -> Choice {
      try {
        return chosen.get();
      } catch (const std::future_error&) {
        return std::nullopt;  // closed without an answer
      }
    });
    Choice folder;
    try {
      // An exception carried out of the blocking task rejects the call with its text instead of
      // producing a reply.
      folder = waited.get();
    } catch (const std::exception& e) {
      responder.reject(e.what());
      return;
    }
    // A cancelled dialog and a dialog closed without an answer both give the same ok-false
    // "Cancelled" reply.
    if (!folder) {
      responder.resolve_json(to_json({.ok = false, .message = "Cancelled", .status = {}}));
      return;
    }
    ApiResponse response;
    {
      // Locked directly rather than through lock_controller, with the same stop when the mutex is
      // poisoned.
      auto controller = state->controller->lock();
      if (!controller) stop_process("controller lock");
      response = controller_reply((*controller)->load_show_from_folder(*folder));
    }
    responder.resolve_json(to_json(response));
  });
}

ApiResponse hotkey_info(AppState& state) {
  auto runtime = state.hotkey->lock();
  if (!runtime) stop_process("hotkey lock");
  // The status carries the pedal hint, for the page to show the pedals as they are now.
  return {.ok = (*runtime)->active, .message = (*runtime)->message, .status = (*runtime)->hint};
}

std::string pedal_hint(AppState& state) {
  auto runtime = state.hotkey->lock();
  if (!runtime) stop_process("hotkey lock");
  return (*runtime)->hint;
}

using Command = void (*)(AppHandle&, Invocation&);

template <class Fn>
void with_state(AppHandle& app, Invocation& call, Fn fn) {
  AppState* state = state_of(app, call);
  if (state != nullptr) answer(call, fn(*state));
}

const std::map<std::string_view, Command>& command_table() {
  // A function-local static is built once, on the first request; its string_view keys point at
  // string literals, so they stay valid. The map compares bytes, so lookups are exact and
  // case-sensitive.
  static const std::map<std::string_view, Command> table{
      {"get_status", controller_operation<&ShowController::status>},
      {"sync_catalog", controller_operation<&ShowController::sync_catalog>},
      {"build_show", [](AppHandle& app, Invocation& call) { with_state(app, call, build_show); }},
      {"catalog_paths", controller_operation<&ShowController::catalog_paths_info>},
      {"show_start",
       [](AppHandle& app, Invocation& call) {
         // Starting the show means opening the first slot, index 0.
         controller_command(app, call, [](ShowController& c) { return c.open_index(0); });
       }},
      {"show_prev", controller_operation<&ShowController::prev>},
      {"show_next", controller_operation<&ShowController::next>},
      {"transport_play", controller_operation<&ShowController::play>},
      {"transport_pause", controller_operation<&ShowController::pause>},
      {"transport_stop", controller_operation<&ShowController::stop>},
      {"load_show_folder",
       [](AppHandle& app, Invocation& call) {
         auto folder = webshell::string_arg(call, "folder");
         // A missing or malformed folder argument rejects the call with the shell's error instead
         // of answering ok false.
         if (!folder) {
           call.responder.reject(folder.error());
           return;
         }
         // Taken as given: no "~" expansion for a folder the page names.
         controller_command(app, call, [path = fs::path(*folder)](ShowController& c) {
           return c.load_show_from_folder(path);
         });
       }},
      {"pick_show_folder", [](AppHandle& app, Invocation& call) { pick_show_folder(app, call); }},
      {"product_info",
       [](AppHandle& app, Invocation& call) {
         // Answered before the state exists too, with no hint: the page keeps its own text.
         auto* state = app.state().try_get<AppState>();
         // Skips state_of so that it never rejects, and it answers an empty hint until the setup
         // hook has run.
         call.responder.resolve_json(product_info_json(state ? pedal_hint(*state) : ""));
       }},
      {"hotkey_info", [](AppHandle& app, Invocation& call) { with_state(app, call, hotkey_info); }},
      {"hotkey_diagnostics",
       [](AppHandle& app, Invocation& call) {
         with_state(app, call, [](AppState& state) { return hotkey_diagnostics(state); });
       }},
      {"restart_hotkey",
       [](AppHandle& app, Invocation& call) {
         with_state(app, call, [&app](AppState& state) {
           // A new sink is made for each restart; refresh_hotkeys empties the slot before it
           // starts a new service.
           auto [active, message] = refresh_hotkeys(shell_event_sink(app), state);
           return ApiResponse{.ok = active, .message = std::move(message), .status = {}};
         });
       }},
      {"request_accessibility_permission",
       [](AppHandle& app, Invocation& call) {
         with_state(app, call, [&app](AppState& state) {
           return request_accessibility_permission(shell_event_sink(app), state);
         });
       }},
      {"open_accessibility_settings",
       [](AppHandle& app, Invocation& call) {
         // Same body as request_accessibility_permission: both commands make the same request.
         with_state(app, call, [&app](AppState& state) {
           return request_accessibility_permission(shell_event_sink(app), state);
         });
       }},
      {"reveal_dev_app_in_finder",
       [](AppHandle&, Invocation& call) { answer(call, reveal_dev_app_in_finder()); }},
  };
  return table;
}

}  // namespace

bool handle_command(AppHandle& app, Invocation& call) {
  const auto& table = command_table();
  const auto command = table.find(call.command);
  // Unknown names return false so that the shell sends its command-not-found error.
  if (command == table.end()) return false;
  command->second(app, call);
  return true;
}

ControllerMutex::Guard lock_controller(AppState& state) {
  // An empty result means a holder failed while locked; the guard is then moved out to the caller.
  auto guard = state.controller->lock();
  if (!guard) stop_process("controller lock");
  return std::move(*guard);
}

std::string product_info_json(std::string_view hotkey_hint) {
  nlohmann::ordered_json info;
  // Keys are inserted in byte order, and ordered_json writes them in insertion order, so a new key
  // must be placed to keep that order.
  info["auto_play_on_change"] = false;
  info["edition"] = "booth_basic";
  info["edition_label"] = "Booth";
  info["hotkey_hint"] = std::string(hotkey_hint);
  info["name"] = kProductName;
  info["platform"] = "linux";
  info["version"] = kVersion;
  return info.dump();
}

std::string log_tail(std::string_view log, std::size_t count) {
  // For example, "a\r\nb\n" gives the lines "a" and "b". A trailing "\n" adds no empty line
  // because the loop stops once the text is used up, but "a\n\nb" gives "a", "", "b".
  std::vector<std::string_view> lines;
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    std::string_view line = log.substr(0, end);
    // A "\r" is dropped only before a "\n"; a "\r" at the very end of the text stays.
    if (end != std::string_view::npos && base::ends_with(line, "\r")) line.remove_suffix(1);
    lines.push_back(line);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
  }
  // With 3 lines and a count of 10, first is 0 and every line is kept; with 15 lines, first is 5.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

ApiResponse hotkey_diagnostics(AppState& state, const Accessibility& accessibility) {
  // Held for the whole report, so a restart cannot change the runtime half way through.
  auto runtime = state.hotkey->lock();
  if (!runtime) stop_process("hotkey lock");
  const std::string process = base::path_text(hotkey::current_executable());
  const bool trusted = accessibility.is_process_trusted();
  // The start-up points the hotkey log at the data folder before the state exists.
  const fs::path log_file = hotkey::log_path();
  const auto log = base::read_utf8_file(log_file);
  // A log that is missing or cannot be read as UTF-8 gives the placeholder instead of an error.
  const std::string tail = log ? log_tail(*log) : "(no log yet)";
  // Yes only when the executable's path contains a macOS bundle's executable folder.
  const bool in_bundle = process.find(".app/Contents/MacOS/") != std::string::npos;
  const bool active = (*runtime)->active;
  std::string report = fmt::format(
      "Accessibility: {}\nHotkeys: {}\nProcess: {}\nRunning in .app bundle: {}\nLog: {}\n---\n{}",
      trusted ? "Granted" : "Not granted", active ? "Running" : "Stopped", process,
      in_bundle ? "Yes ✓" : "No ✗ (use run-mac-app.sh)", base::path_text(log_file), tail);
  // ok follows whether the pedals run, not whether the report could be built.
  return {.ok = active, .message = std::move(report), .status = {}};
}

ApiResponse reveal_dev_app_in_finder() {
  const fs::path bundle = home_scripts_folder() / "Cuelark-dev.app";
  std::error_code unreadable;
  // The error_code form keeps a failed status from throwing; an unreadable path is reported the
  // same as a missing one.
  const fs::file_status metadata = fs::status(bundle, unreadable);
  if (unreadable || !fs::exists(metadata)) {
    return {.ok = false,
            .message = fmt::format("Dev app not found: {}", base::path_text(bundle)),
            .status = {}};
  }
  // False covers both a refusal by the file manager and an opener that exited with a nonzero
  // status.
  if (!reveal_in_file_manager(bundle)) {
    return {.ok = false, .message = "Could not reveal app in Finder", .status = {}};
  }
  return {.ok = true,
          .message = fmt::format(
              "Revealed in Finder:\n{}\n\nDrag into Accessibility list or use + to add.",
              base::path_text(bundle)),
          .status = {}};
}

}  // namespace cuelark::app
