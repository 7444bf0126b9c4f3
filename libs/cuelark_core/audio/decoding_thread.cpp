// The decoding thread of one playing sound (sound_feed.h): it keeps the sound's ring topped up,
// closes the song's file once the song is decoded to its end or let go, frees the ring once
// the last frame has been played or the sound released, and says on standard error what the
// operator should know of the song's playing.

#include <pthread.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "audio/sound_feed.h"

namespace cuelark::audio {
namespace {

// Written when the ring ran dry because the song's file was read too slowly.
constexpr const char* kUnderrun =
    "Audio underrun: {} was not read in time; {} period(s) of silence so far, the song goes on "
    "where it stopped\n";
// Written when a song ends before the end its file promised.
constexpr const char* kEndedEarly = "Song ended early: {} stopped at {}: {}\n";

// A time in the song as minutes, seconds and tenths: "3:07.4".
std::string song_time(double seconds) {
  const auto tenths = static_cast<long long>(seconds * 10 + 0.5);
  return fmt::format("{}:{:02}.{}", tenths / 600, tenths % 600 / 10, tenths % 10);
}

}  // namespace

void run_decoding_thread(std::shared_ptr<SoundFeed> feed, std::unique_ptr<Sound> sound) {
  pthread_setname_np(pthread_self(), "cuelark decode");
  SoundFeed& f = *feed;
  const auto channels = static_cast<std::size_t>(f.shape_.channels);
  const std::size_t refill = f.capacity_ / 10;
  std::uint64_t reported = 0;
  const auto report_underruns = [&] {
    const std::uint64_t underruns = f.underruns_.load(std::memory_order_relaxed);
    if (underruns == reported) return;
    reported = underruns;
    fmt::print(stderr, kUnderrun, f.path_.string(), underruns);
    std::fflush(stderr);
  };

  // Decode ahead: the first stretch at once, then the ring to its top; once it is full, sleep
  // until a good stretch has been played out of it.
  bool topping_up = true;
  bool first_block_given = false;
  const auto give_first_block = [&] {
    if (first_block_given) return;
    first_block_given = true;
    f.first_block_.release();
  };
  while (sound) {
    const std::uint32_t wake = f.wake_.load(std::memory_order_acquire);
    if (f.released_.load(std::memory_order_acquire)) break;
    const std::size_t room = f.room();
    if (room < (topping_up ? SoundFeed::kBlockFrames : refill)) {
      topping_up = false;
      f.wake_.wait(wake, std::memory_order_acquire);
      continue;
    }
    topping_up = true;
    const std::uint64_t written = f.written_.load(std::memory_order_relaxed);
    const auto start = static_cast<std::size_t>(written % f.capacity_);
    const std::size_t want = std::min({SoundFeed::kBlockFrames, room, f.capacity_ - start});
    const std::size_t got = sound->render(f.ring_.get() + start * channels, want);
    f.written_.store(written + got, std::memory_order_release);
    if (written + got >= SoundFeed::kFirstStretchFrames) give_first_block();
    report_underruns();
    if (got < want) {
      f.decoded_all_.store(true, std::memory_order_release);
      if (const auto why = sound->early_end()) {
        fmt::print(stderr, kEndedEarly, f.path_.string(), song_time(sound->seconds_decoded()),
                   *why);
        std::fflush(stderr);
      }
      sound.reset();  // decoded to its end: the file closes now, while the ring plays out
    }
  }
  give_first_block();  // an empty song, or one let go before it sounded
  sound.reset();       // let go: the file closes as soon as the read in progress returned

  // Until the callback has played the last frame or the queue has let the sound go; either
  // way the callback no longer touches the ring.
  for (;;) {
    const std::uint32_t wake = f.wake_.load(std::memory_order_acquire);
    if (f.played_out_.load(std::memory_order_acquire) ||
        f.released_.load(std::memory_order_acquire)) {
      break;
    }
    f.wake_.wait(wake, std::memory_order_acquire);
  }
  f.ring_.reset();
  report_underruns();
}

}  // namespace cuelark::audio
