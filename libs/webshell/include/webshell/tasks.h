#pragma once
// The task runtime: a few worker threads for asynchronous tasks and a separate, growing pool
// for blocking work, so a task that waits on blocking work can never starve the work it waits
// for.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace webshell {

namespace detail {

// Threads are started on demand, up to `max_threads`, and stay for the pool's life.
class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t max_threads);
  ~WorkerPool();  // runs what is queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);

 private:
  void run_worker();

  std::string name_;
  std::size_t max_threads_;
  std::mutex queue_lock_;  // guards the queue, the counters and stopping_
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace detail

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 2, std::size_t max_blocking = 16);

  // Runs `task` on a worker thread. An exception escaping it ends the process: it is a fault.
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }

  // Runs `work` on the blocking pool; the future carries its result or what it threw.
  template <class F>
  auto spawn_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = packaged->get_future();
    blocking_.post([packaged] { (*packaged)(); });
    return future;
  }

 private:
  detail::WorkerPool workers_;
  detail::WorkerPool blocking_;
};

}  // namespace webshell
