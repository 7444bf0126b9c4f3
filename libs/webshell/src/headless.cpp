/*
 * Runs the app without a window: emitted events and folder-picker titles are recorded, and
 * dispatched work is queued rather than run. The queue is drained in order on whichever thread
 * calls run_dispatched, or on the thread waiting inside call, so a command that answers through
 * dispatch still completes. One mutex guards every member, and changed_ wakes a waiting call when
 * work is queued or a reply arrives. pick_folder answers with the folder preset by
 * set_folder_answer, through that same queue.
 */
#include "webshell/headless.h"

#include "webshell/data_dir.h"

namespace webshell {

Expected<std::filesystem::path> AppHandle::app_data_dir() const {
  return resolve_app_data_dir(config_.identifier, current_data_dir_sources());
}

void HeadlessApp::emit(const std::string& event, nlohmann::json payload) {
  const std::lock_guard guard(lock_);
  events_.push_back({event, std::move(payload)});
}

void HeadlessApp::dispatch(std::function<void()> work) {
  const std::lock_guard guard(lock_);
  dispatched_.push_back(std::move(work));
  changed_.notify_all();
}

void HeadlessApp::pick_folder(std::string title, FolderAnswer answer) {
  std::optional<std::filesystem::path> chosen;
  {
    const std::lock_guard guard(lock_);
    folder_titles_.push_back(std::move(title));
    chosen = folder_answer_;
  }
  // The answer is only queued here, so it runs when the queue is drained, without the lock held.
  // The preset was copied above, so a later set_folder_answer does not change this answer.
  dispatch([answer = std::move(answer), chosen] { answer(chosen); });
}

// Takes one job at a time under the lock and runs it without the lock, so a job may dispatch more
// work, and that work is run in this same call. Example: two queued jobs, one of which dispatches
// a third, return 3.
std::size_t HeadlessApp::run_dispatched() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard guard(lock_);
      if (dispatched_.empty()) return ran;
      work = std::move(dispatched_.front());
      dispatched_.pop_front();
    }
    work();
    ++ran;
  }
}

Reply HeadlessApp::call(const CommandHandler& handler, const std::string& command,
                        nlohmann::json args, std::string window) {
  std::optional<Reply> reply;
  Responder responder(command, [this, &reply](Reply r) {
    // Notified under the lock: once the caller sees the reply, `reply` may be gone.
    const std::lock_guard guard(lock_);
    reply = std::move(r);
    changed_.notify_all();
  });
  if (!args.is_object()) {
    return tl::unexpected(errors::invalid_argument(command, "args", "an object"));
  }
  {
    Invocation invocation{command, std::move(args), std::move(window), std::move(responder)};
    if (!handler(*this, invocation)) {
      invocation.responder.reject(errors::command_not_found(command));
    }
  }
  std::unique_lock lock(lock_);
  // While waiting, queued work is run here with the lock released. Without this, a handler that
  // answers through dispatch would never be answered.
  while (!reply) {
    if (!dispatched_.empty()) {
      lock.unlock();
      run_dispatched();
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
  return std::move(*reply);
}

void HeadlessApp::set_folder_answer(std::optional<std::filesystem::path> answer) {
  const std::lock_guard guard(lock_);
  folder_answer_ = std::move(answer);
}

std::vector<std::string> HeadlessApp::folder_titles() const {
  const std::lock_guard guard(lock_);
  return folder_titles_;
}

// Returns copies, so the caller can read them while other threads keep emitting.
std::vector<EmittedEvent> HeadlessApp::events() const {
  const std::lock_guard guard(lock_);
  return events_;
}

}  // namespace webshell
