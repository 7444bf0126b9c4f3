#pragma once
// Program start: the shell configured and built, the window's event loop, and the setup hook
// that creates the controller, starts the pedals and registers the state.

#include <string>

#include "cuelark/base/expected.h"

#include "cuelark/app/app_state.h"
#include "webshell/app.h"
#include "webshell/assets.h"

namespace cuelark::app {

// Builds the application from the compiled-in configuration and the page, and runs the event
// loop on the main thread; answers the loop's exit code. "--automation" lets WebKit's
// WebDriver drive the window.
int run(int argc, const char* const* argv, webshell::AssetTable page,
        webshell::AssetTable window_icons);

// The setup hook: the shell calls it once on the main thread, after the window exists.
// Returns success or stops the process.
base::Expected<void> setup_app(webshell::AppHandle& app);

// The standard-error line about the pedals after their start, with its line break; empty
// when they are disabled.
std::string pedal_start_line(const HotkeyRuntime& runtime);

}  // namespace cuelark::app
