#pragma once
// The application without a window, for driving a command handler in tests: requests go in as
// a name and JSON arguments and come back as the reply the page would get. Work dispatched to
// the "main thread" runs on the thread that calls call() or run_dispatched(); events are kept
// in order; the folder picker answers what the test set.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "webshell/app.h"

namespace webshell {

struct EmittedEvent {
  std::string event;
  nlohmann::json payload;
};

class HeadlessApp final : public AppHandle {
 public:
  explicit HeadlessApp(AppConfig config = {}) : AppHandle(std::move(config)) {}
  ~HeadlessApp() override { join_tasks(); }

  void emit(const std::string& event, nlohmann::json payload) override;
  void dispatch(std::function<void()> work) override;
  void pick_folder(std::string title, FolderAnswer answer) override;

  // The reply to one request, waiting (and running dispatched work) until it is answered.
  Reply call(const CommandHandler& handler, const std::string& command,
             nlohmann::json args = nlohmann::json::object(), std::string window = "main");

  // Runs the work dispatched so far; answers how many closures ran.
  std::size_t run_dispatched();

  void set_folder_answer(std::optional<std::filesystem::path> answer);
  std::vector<std::string> folder_titles() const;  // titles of the pickers opened so far
  std::vector<EmittedEvent> events() const;

 private:
  mutable std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  std::deque<std::function<void()>> dispatched_;
  std::vector<EmittedEvent> events_;
  std::optional<std::filesystem::path> folder_answer_;
  std::vector<std::string> folder_titles_;
};

}  // namespace webshell
