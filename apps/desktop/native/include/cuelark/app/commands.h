#pragma once
// The command surface: the nineteen commands the page invokes over the shell's bridge, and
// the handler the shell calls for each request.

#include <filesystem>
#include <string>
#include <string_view>

#include "cuelark/app/accessibility.h"
#include "cuelark/app/api_response.h"
#include "cuelark/app/app_state.h"
#include "webshell/app.h"
#include "webshell/command.h"

namespace cuelark::app {

// Knows a command only by its exact name, case included. Answers it (or, for
// pick_show_folder, starts the task that will) and returns true; returns false for any other
// name so that the shell answers with its command-not-found error.
bool handle_command(webshell::AppHandle& app, webshell::Invocation& call);

// Exclusive use of the show controller for as long as the guard is kept. Stops the process
// with "controller lock" when a holder failed while holding it.
ControllerMutex::Guard lock_controller(AppState& state);

// The product information, seven keys in byte order, written compactly; `hotkey_hint` is the
// pedal hint of the last hotkey start.
std::string product_info_json(std::string_view hotkey_hint);

// The last `count` lines of the hotkey log in file order, joined with "\n". A line ends at
// "\n", a "\r" before it dropped; text after the last "\n" is a line of its own.
std::string log_tail(std::string_view log, std::size_t count = 10);

// The diagnostics report of the hotkey_diagnostics command; holds the runtime's lock while
// it reads the log.
ApiResponse hotkey_diagnostics(AppState& state,
                               const Accessibility& accessibility = platform_accessibility());

// The development build of the application shown in the desktop's file manager.
ApiResponse reveal_dev_app_in_finder();

}  // namespace cuelark::app
