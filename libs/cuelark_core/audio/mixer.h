#pragma once
// Our own mixer of playback queues. The output's thread calls render() once per device period
// and gets the sum of every queue that is not paused; the audio thread creates, feeds, pauses
// and releases the queues. The two meet only under `queues_mutex`, which the audio thread holds
// just long enough to add, take back or remove an entry, and through each queue's atomic pause
// flag and count. Songs are decoded inside render(), so nothing is decoded ahead of the output.
// A song that render() plays to its end is not destroyed there: it waits in its queue's
// `finished` list until the audio thread lets it go (output.h lists why).

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cuelark/base/expected.h"

#include "audio/decoder.h"
#include "audio/sound.h"

namespace cuelark::audio {

class PlaybackQueue;

class Mixer : public std::enable_shared_from_this<Mixer> {
 public:
  Mixer(StreamShape shape, std::size_t period_frames);

  StreamShape shape() const { return shape_; }

  // Output thread only (the device callback), once per period: writes `frames` interleaved
  // frames of the mix, silence when nothing plays. Holds `queues_mutex` for the whole period, so
  // it waits while the audio thread adds, takes back or removes an entry; it decodes as it
  // pulls, so it also waits on the songs' files (Sound::render). Destroys no Sound.
  void render(float* out, std::size_t frames);

 private:
  friend class PlaybackQueue;
  struct QueueState {
    std::atomic<bool> paused{false};
    std::atomic<std::size_t> queued{0};
    std::deque<std::unique_ptr<Sound>> sounds;  // guarded by the mixer's queues_mutex
    // Played to their end by render(), for the audio thread to let go; guarded by the mixer's
    // queues_mutex. append() keeps room for every sound of the queue, so render() moves a
    // song here without allocating, and there are never more than were appended.
    std::vector<std::unique_ptr<Sound>> finished;
  };

  void mix_queue(QueueState& queue, float* out, std::size_t frames);

  const StreamShape shape_;
  std::vector<float> scratch_;  // touched by render() only
  std::mutex queues_mutex;      // guards queues_ and every QueueState::sounds
  std::vector<std::shared_ptr<QueueState>> queues_;
};

// What new playback queues are made from; it does not keep the stream alive.
using StreamHandle = std::weak_ptr<Mixer>;

class PlaybackQueue {
 public:
  // An empty, unpaused queue mixed into the stream; fails when the stream is gone.
  static base::Expected<std::unique_ptr<PlaybackQueue>> create(const StreamHandle& handle);
  // Release: the queue's sound stops at once and its songs, with their files, are let go, on
  // the calling thread, the ones played to their end included.
  ~PlaybackQueue();
  PlaybackQueue(const PlaybackQueue&) = delete;
  PlaybackQueue& operator=(const PlaybackQueue&) = delete;

  // Takes the decoder over and plays it after whatever is queued, unless paused.
  base::Expected<void> append(std::unique_ptr<Decoder> decoder);
  void play() { state_->paused.store(false, std::memory_order_release); }
  void pause() { state_->paused.store(true, std::memory_order_release); }
  // Songs appended and not yet played to their end.
  std::size_t queued_count() const { return state_->queued.load(std::memory_order_acquire); }
  // Lets go of the songs the output played to their end, closing their files, on the calling
  // thread; the owner calls it whenever it gets round to it.
  void release_finished();

 private:
  PlaybackQueue(const std::shared_ptr<Mixer>& mixer, std::shared_ptr<Mixer::QueueState> state)
      : mixer_(mixer), state_(std::move(state)) {}

  std::weak_ptr<Mixer> mixer_;
  std::shared_ptr<Mixer::QueueState> state_;
};

}  // namespace cuelark::audio
