#pragma once
// What the application tests share: a fresh home, working folder and data folder, a real show
// controller on SDL's dummy audio driver, tone files, and an event sink that records what the
// page would receive.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cuelark/app/app_state.h"
#include "cuelark/app/event_sink.h"
#include "cuelark/base/poison_mutex.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::app::testing {

// A short mono 16-bit PCM tone.
void write_tone_wav(const std::filesystem::path& path, double seconds = 0.2);

// A home folder, a working folder (so no older configuration under "scripts" is found) and a
// data folder, none shared with another test.
class AppFolders {
 public:
  AppFolders();

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& work() const { return work_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path song_book() const { return home_ / "Desktop" / "Song Book"; }

  // A controller on the data folder; fails the test when it cannot be made.
  SharedController make_controller() const;

 private:
  cuelark::testing::TempDir root_;
  std::filesystem::path home_ = root_ / "home";
  std::filesystem::path work_ = root_ / "work";
  std::filesystem::path data_dir_ = root_ / "data";
  cuelark::testing::ScopedEnv home_env_{"HOME", home_.string()};
  cuelark::testing::ScopedEnv profile_env_{"USERPROFILE", std::nullopt};
  cuelark::testing::ScopedEnv root_env_{"CUELARK_ROOT", std::nullopt};
  cuelark::testing::ScopedEnv data_env_{"CUELARK_DATA", std::nullopt};
  std::optional<cuelark::testing::ScopedWorkingDir> cwd_;
};

struct SentEvent {
  std::string event;
  std::string payload;
  bool controller_free = true;  // another thread could take the controller while it was sent

  friend bool operator==(const SentEvent&, const SentEvent&) = default;
};

class RecordingSink final : public EventSink {
 public:
  // With a controller, every send also proves whether the controller lock was free then.
  explicit RecordingSink(SharedController controller = nullptr)
      : controller_(std::move(controller)) {}

  void send(const std::string& event, const std::string& payload) override;

  // The events so far once there are `count` of them; bounded so that a lost press fails the
  // test instead of hanging it.
  std::vector<SentEvent> wait_for(std::size_t count);
  std::vector<SentEvent> events();

 private:
  bool controller_is_free() const;

  SharedController controller_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<SentEvent> events_;
};

// The lines of a text, split at "\n".
std::vector<std::string> lines_of(const std::string& text);

// Leaves the mutex unusable, as a holder that failed while holding it would.
template <class T>
void poison(base::PoisonMutex<T>& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace cuelark::app::testing
