#pragma once
// One playing sound decoded ahead of the device: a ring of decoded frames in the stream's shape,
// filled by a decoding thread of the sound's own and emptied by the device callback. Three
// threads meet here, each through its own few calls:
// - the decoding thread (`run_decoding_thread`) reads and decodes the song, a block at a time,
//   into the ring's free room, and sleeps while the ring is full; it is the only thread that
//   may wait on the song's file, and it alone closes it;
// - the output's thread (the device callback) copies frames out of the ring into the mix; it
//   never waits, never allocates and frees nothing;
// - the audio thread makes the feed when a song is appended and lets it go on release.
// They share only the atomics below; a read that hangs holds up its own decoding thread and
// nothing else, neither the callback nor any other sound.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <semaphore>

#include "cuelark/base/expected.h"

#include "audio/sound.h"

namespace cuelark::audio {

class SoundFeed {
 public:
  // How far ahead of the device a song is decoded. A disk that has spun down takes a few
  // seconds to spin up again (external and laptop drives up to about eight), and a busy USB
  // stick or network share stalls for as long; ten seconds ride over them. At 48 kHz stereo
  // the ring costs 3.75 MiB per playing sound, and only while it plays.
  static constexpr std::size_t kAheadSeconds = 10;
  // The decoding thread writes and hands over this many frames at a time: the first block is
  // out within moments of Play, and the callback never waits for a whole ring to fill.
  static constexpr std::size_t kBlockFrames = 1024;
  // A song begins to sound only once this much of it is decoded (or all of it): a decoding
  // thread that a busy system puts aside just after its first block would otherwise leave a
  // gap a few periods into the song. Decoding 170 ms of a song takes well under a millisecond.
  static constexpr std::size_t kFirstStretchFrames = 8 * kBlockFrames;

  // Audio thread: a feed for the song at `path` (named in what the decoding thread writes to
  // standard error); allocates the ring, whose pages are touched only as frames are decoded.
  SoundFeed(StreamShape shape, std::filesystem::path path);
  SoundFeed(const SoundFeed&) = delete;
  SoundFeed& operator=(const SoundFeed&) = delete;

  // Audio thread: starts the sound's decoding thread, which owns `sound` from now on and
  // decodes its first block at once. Fails only when the system refuses a thread.
  static base::Expected<void> start_decoding(const std::shared_ptr<SoundFeed>& feed,
                                             std::unique_ptr<Sound> sound);

  // Audio thread: waits until the decoding thread has handed over the song's first stretch
  // (or all of a shorter song, or found it empty, or been let go), for at most `limit`, so that
  // the period after Play already sounds; a read slower than that leaves the song to start when
  // its stretch comes.
  void wait_for_first_block(std::chrono::milliseconds limit) {
    (void)first_block_.try_acquire_for(limit);  // timed out: the song starts late, nothing else
  }

  // Output thread (the device callback): adds up to `frames` decoded frames into `out` and
  // returns how many. Fewer when the ring has run dry: the rest of the period is silence for
  // this sound, counted as an underrun once the sound has begun, and the next period goes on
  // with the frame that follows. Never blocks, allocates or frees.
  std::size_t mix_into(float* out, std::size_t frames);
  // Output thread: the last decoded frame has gone to the device; from then on the callback
  // leaves the feed alone, and its decoding thread frees the ring.
  bool played_out() const { return played_out_.load(std::memory_order_acquire); }

  // Audio thread: the queue let the sound go. It is already out of the mix; the decoding thread
  // stops, closes the file and frees the ring once any read in progress returns. Never waits.
  void release();

  // The decoding thread's body; its state is the feed and the sound it owns.
  friend void run_decoding_thread(std::shared_ptr<SoundFeed> feed, std::unique_ptr<Sound> sound);

 private:
  std::size_t room() const;
  void wake_decoder();

  const StreamShape shape_;
  const std::filesystem::path path_;
  const std::size_t capacity_;     // frames the ring holds
  std::unique_ptr<float[]> ring_;  // written by the decoding thread only where no frame waits
  std::atomic<std::uint64_t> written_{0};  // frames ever put in (decoding thread)
  std::atomic<std::uint64_t> taken_{0};    // frames ever taken out (callback)
  std::atomic<bool> decoded_all_{false};   // written_ holds the song's last frame
  std::atomic<bool> played_out_{false};
  std::atomic<bool> released_{false};
  std::atomic<std::uint64_t> underruns_{0};  // periods the ring came short, once begun
  // Bumped, then notified, whenever the decoding thread may have something to do: room in the
  // ring, the end played out, a release. A futex wake: the callback never blocks on it.
  std::atomic<std::uint32_t> wake_{0};
  std::binary_semaphore first_block_{0};  // given once by the decoding thread
  bool begun_ = false;                    // callback only: the first frame has gone out
};

// The body of a sound's decoding thread (decoding_thread.cpp), started by start_decoding.
void run_decoding_thread(std::shared_ptr<SoundFeed> feed, std::unique_ptr<Sound> sound);

}  // namespace cuelark::audio
