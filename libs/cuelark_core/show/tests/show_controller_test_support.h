#pragma once
// Shared by the show controller's tests: a home, data folder and working folder of their own
// for every controller, small WAV files, and a way into the controller's inner locks.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

#include "cuelark/core/show/show_controller.h"
#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/temp_dir.h"
#include "show/show_controller_state.h"

namespace cuelark {

struct ShowControllerTestAccess {
  enum class Lock { Audio, Show, Index };

  // The way a lock becomes unusable in the running system: a failure escapes while it is held.
  static void make_unusable(ShowController& controller, Lock which) {
    ShowController::State& state = *controller.state_;
    switch (which) {
      case Lock::Audio:
        fail_while_holding(state.audio);
        break;
      case Lock::Show:
        fail_while_holding(state.show);
        break;
      case Lock::Index:
        fail_while_holding(state.current_index);
        break;
    }
  }

  static Show show(ShowController& controller) {
    auto guard = controller.state_->show.lock();
    if (!guard) throw std::logic_error("show lock unusable");
    return **guard;
  }

  // Only a race between open_index and set_show stores such an index in the running system.
  static void set_current_index(ShowController& controller, std::int32_t index) {
    auto guard = controller.state_->current_index.lock();
    if (!guard) throw std::logic_error("index lock unusable");
    **guard = index;
  }

  // Asks the audio thread itself, so a test sees whether sound plays without a toggle.
  static bool is_playing(ShowController& controller) {
    auto guard = controller.state_->audio.lock();
    if (!guard) throw std::logic_error("audio lock unusable");
    return (*guard)->is_playing().value_or(false);
  }

 private:
  template <class T>
  static void fail_while_holding(base::PoisonMutex<T>& mutex) {
    try {
      auto guard = mutex.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }
};

// Readable failures: what the operator would see.
inline void PrintTo(const CoreError& error, std::ostream* out) {
  *out << error.debug_text();
}
inline void PrintTo(const ControllerOutcome& outcome, std::ostream* out) {
  *out << "{message: \"" << outcome.message << "\", status: \"" << outcome.status << "\"}";
}
inline void PrintTo(const Result<ControllerOutcome>& result, std::ostream* out) {
  if (result) {
    PrintTo(*result, out);
  } else {
    PrintTo(result.error(), out);
  }
}

namespace testing {

// A quiet mono tone, small enough to write many of.
inline void write_wav(const std::filesystem::path& path, double seconds) {
  write_wav16(path, tone(seconds, 440.0, 8000, 1, 0.1));
}

// HOME, CUELARK_ROOT and the working folder pointed at temporary folders, so no test reads or
// creates anything outside them.
class IsolatedPlaces {
 public:
  IsolatedPlaces()
      : home_env_("HOME", home.path().string()),
        root_env_("CUELARK_ROOT", std::nullopt),
        cwd_(work.path()) {}

  TempDir home;
  TempDir data;
  TempDir work;

 private:
  ScopedEnv home_env_;
  ScopedEnv root_env_;
  ScopedWorkingDir cwd_;
};

inline ShowController start_controller(const std::filesystem::path& data_root) {
  auto controller = ShowController::with_data_root(data_root);
  if (!controller) throw std::runtime_error(controller.error().display_text());
  return std::move(*controller);
}

}  // namespace testing
}  // namespace cuelark
