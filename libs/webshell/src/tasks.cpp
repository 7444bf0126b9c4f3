#include "webshell/tasks.h"

#include <pthread.h>

namespace webshell {
namespace detail {

WorkerPool::WorkerPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(queue_lock_);
  stopping_ = true;
  queue_changed_.notify_all();
  // A job may still post work, and so start a thread, while we join: take the threads out
  // under the lock and join them without it, until no new one has come.
  while (!threads_.empty()) {
    std::vector<std::thread> started;
    started.swap(threads_);
    lock.unlock();
    for (auto& t : started) t.join();
    lock.lock();
  }
}

void WorkerPool::post(std::function<void()> job) {
  {
    const std::lock_guard guard(queue_lock_);
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { run_worker(); });
      // Thread names show in debuggers and crash reports; Linux allows 15 characters.
      ::pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
    }
  }
  queue_changed_.notify_one();
}

void WorkerPool::run_worker() {
  std::unique_lock lock(queue_lock_);
  for (;;) {
    ++idle_;
    queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace detail

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t max_blocking)
    : workers_("webshell-task", workers), blocking_("webshell-block", max_blocking) {}

}  // namespace webshell
