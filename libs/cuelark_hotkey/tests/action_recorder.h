#pragma once
// Test helpers around the poll thread: a callback that records the actions its action
// threads deliver, and the messages of the hotkey log without their time stamps.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cuelark/hotkey/poll_thread.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::hotkey::testing {

class ActionRecorder {
 public:
  ActionCallback callback() {
    return std::make_shared<const std::function<void(HotkeyAction)>>([this](HotkeyAction action) {
      const std::lock_guard guard(lock_);
      actions_.push_back(action);
      changed_.notify_all();
    });
  }

  // The actions so far, once there are `count` of them. Bounded, so that a lost press
  // fails the test instead of hanging the run.
  std::vector<HotkeyAction> wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return actions_.size() >= count; });
    return actions_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<HotkeyAction> actions_;
};

inline std::vector<std::string> log_messages(const std::filesystem::path& file) {
  std::vector<std::string> messages;
  if (!std::filesystem::exists(file)) return messages;
  const std::string log = cuelark::testing::read_file(file);
  for (std::size_t at = 0, end = 0; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::size_t text = log.find("] ", at) + 2;
    messages.push_back(log.substr(text, end - text));
  }
  return messages;
}

}  // namespace cuelark::hotkey::testing
