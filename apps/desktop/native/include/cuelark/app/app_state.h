#pragma once
// The application's shared state, registered once with the shell by the setup hook and kept
// for the life of the process: the data folder, the one show controller and the outcome of
// the last foot-pedal start.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cuelark/base/poison_mutex.h"
#include "cuelark/core/show/show_controller.h"

namespace cuelark::app {

// The show controller behind the mutex that every command and pedal action holds for its
// whole run; the state and the current pedal callback each keep a reference.
using ControllerMutex = base::PoisonMutex<ShowController>;
using SharedController = std::shared_ptr<ControllerMutex>;

// One foot-pedal start attempt. Three combinations occur: running (active, no error),
// failed (not active, error), disabled (not active, no error).
struct HotkeyRuntime {
  std::string message;               // the hotkey status text, several lines
  std::optional<std::string> error;  // why the service did not start
  bool active = false;               // a service was started and stored in the slot
  // The page's one-line pedal hint: the keys in force, whether the pedals run and, when they
  // do not or their file is in trouble, why.
  std::string hint;

  friend bool operator==(const HotkeyRuntime&, const HotkeyRuntime&) = default;
};

using HotkeyRuntimeMutex = base::PoisonMutex<HotkeyRuntime>;

struct AppState {
  std::filesystem::path data_dir;
  SharedController controller;
  // Held through a pointer only so that the state can be handed to the shell by value; the
  // mutex itself never moves.
  std::unique_ptr<HotkeyRuntimeMutex> hotkey;
};

}  // namespace cuelark::app
