#pragma once
// An unbounded first-in-first-out channel with one sending and one receiving end, the way the
// controller and the audio thread talk. Sending never blocks; receiving blocks until a message
// comes or the channel is closed. Each end closes when it is closed explicitly or destroyed:
// once the receiving end is gone every send fails and queued messages are dropped; once the
// sending end is gone the receiver still gets what is queued, then fails.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cuelark/base/expected.h"

namespace cuelark {

inline constexpr const char* kSendOnClosedChannel = "sending on a closed channel";
inline constexpr const char* kReceiveOnClosedChannel = "receiving on a closed channel";

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;  // guards everything below
  std::condition_variable arrived;
  std::deque<T> queue;
  bool sender_open = true;
  bool receiver_open = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Queues the message; when the receiver is gone the message is dropped and the error is
  // "sending on a closed channel".
  base::Expected<void> send(T message) {
    if (!state_) return tl::unexpected<std::string>(kSendOnClosedChannel);
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_open) return tl::unexpected<std::string>(kSendOnClosedChannel);
      state_->queue.push_back(std::move(message));
    }
    state_->arrived.notify_one();
    return {};
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_open = false;
    }
    state_->arrived.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The next message, waiting for it without time-out; "receiving on a closed channel" once the
  // sender is gone and nothing is left.
  base::Expected<T> recv() {
    if (!state_) return tl::unexpected<std::string>(kReceiveOnClosedChannel);
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_open; });
    if (state_->queue.empty()) return tl::unexpected<std::string>(kReceiveOnClosedChannel);
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace cuelark
