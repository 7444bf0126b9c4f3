#pragma once
// Our own mixer of playback queues. The output's thread calls render() once per device period
// and gets the sum of every queue that is not paused; the audio thread creates, feeds, pauses
// and releases the queues. Each appended song is decoded ahead by a decoding thread of its own
// into its `SoundFeed`, so render() only copies decoded frames and adds them up.
//
// The two threads meet under `queues_mutex`, which each holds only for steps of constant time:
// render() for the copying of one period, the audio thread to add, take back or remove an
// entry (what those need is allocated before the lock is taken), and through each queue's
// atomic pause flag and count. Nothing that reads a file ever holds it. A song that render()
// plays to its end is not destroyed there: it moves to its queue's `finished` list, whose room
// was kept when it was appended, and its decoding thread frees its buffer.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cuelark/base/expected.h"

#include "audio/decoder.h"
#include "audio/sound.h"
#include "audio/sound_feed.h"

namespace cuelark::audio {

class PlaybackQueue;

class Mixer : public std::enable_shared_from_this<Mixer> {
 public:
  explicit Mixer(StreamShape shape);

  StreamShape shape() const { return shape_; }

  // Output thread only (the device callback), once per period: writes `frames` interleaved
  // frames of the mix, silence when nothing plays. Holds `queues_mutex` while it copies, so it
  // may wait for the audio thread's constant-time steps, never for a file. A song whose buffer
  // has run dry is silent for the rest of the period (sound_feed.h). Frees nothing.
  void render(float* out, std::size_t frames);

 private:
  friend class PlaybackQueue;
  // Songs a queue holds at most, played and waiting to be let go included: the lists below
  // keep that much room, so render() moves songs between them without allocating.
  static constexpr std::size_t kQueueRoom = 8;

  struct QueueState {
    QueueState();
    std::atomic<bool> paused{false};
    std::atomic<std::size_t> queued{0};
    // The songs still to play, the sounding one first; guarded by the mixer's queues_mutex.
    std::vector<std::shared_ptr<SoundFeed>> sounds;
    // Played to their end by render(), for the audio thread to let go; guarded by the mixer's
    // queues_mutex.
    std::vector<std::shared_ptr<SoundFeed>> finished;
  };

  void mix_queue(QueueState& queue, float* out, std::size_t frames);

  const StreamShape shape_;
  std::mutex queues_mutex;  // guards queues_ and every QueueState's lists
  std::vector<std::shared_ptr<QueueState>> queues_;
};

// What new playback queues are made from; it does not keep the stream alive.
using StreamHandle = std::weak_ptr<Mixer>;

// Every call here is the audio thread's (the thread that owns the queue). None of them waits
// for a read of a song's file.
class PlaybackQueue {
 public:
  // An empty, unpaused queue mixed into the stream; fails when the stream is gone.
  static base::Expected<std::unique_ptr<PlaybackQueue>> create(const StreamHandle& handle);
  // Release: the queue's sound stops at once, as it leaves the mix before this returns; each
  // song's decoding thread closes its file and frees its buffer as soon as any read in
  // progress returns, without this waiting for it.
  ~PlaybackQueue();
  PlaybackQueue(const PlaybackQueue&) = delete;
  PlaybackQueue& operator=(const PlaybackQueue&) = delete;

  // Takes the decoder of the song at `path` over, starts its decoding thread, which decodes
  // the first block at once, and plays it after whatever is queued, unless paused. Waits for
  // that first block for a few tens of milliseconds at most, and for nothing else.
  base::Expected<void> append(std::unique_ptr<Decoder> decoder, const std::filesystem::path& path);
  void play() { state_->paused.store(false, std::memory_order_release); }
  void pause() { state_->paused.store(true, std::memory_order_release); }
  // Songs appended and not yet played to their end: a song counts until its last decoded
  // frame has gone to the device.
  std::size_t queued_count() const { return state_->queued.load(std::memory_order_acquire); }
  // Lets go of what is left of the songs the output played to their end; their files are
  // already closed and their buffers freed by their decoding threads.
  void release_finished();

 private:
  PlaybackQueue(const std::shared_ptr<Mixer>& mixer, std::shared_ptr<Mixer::QueueState> state)
      : mixer_(mixer), state_(std::move(state)) {}

  std::weak_ptr<Mixer> mixer_;
  std::shared_ptr<Mixer::QueueState> state_;
};

}  // namespace cuelark::audio
