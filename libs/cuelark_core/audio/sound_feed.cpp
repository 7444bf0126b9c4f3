#include "audio/sound_feed.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace cuelark::audio {
namespace {

// The decoding thread sleeps once the ring is full and wakes when this much room has been
// played out of it, then tops the ring up again: about one wake a second, not one a period.
constexpr std::size_t kRefillDivisor = 10;

}  // namespace

SoundFeed::SoundFeed(StreamShape shape, std::filesystem::path path)
    : shape_(shape),
      path_(std::move(path)),
      capacity_(kAheadSeconds * static_cast<std::size_t>(shape.sample_rate)),
      ring_(std::make_unique_for_overwrite<float[]>(capacity_ *
                                                    static_cast<std::size_t>(shape.channels))) {}

base::Expected<void> SoundFeed::start_decoding(const std::shared_ptr<SoundFeed>& feed,
                                               std::unique_ptr<Sound> sound) {
  try {
    std::thread(run_decoding_thread, feed, std::move(sound)).detach();
  } catch (const std::system_error& error) {
    return tl::unexpected(fmt::format("cannot start a decoding thread: {}", error.what()));
  }
  return {};
}

std::size_t SoundFeed::room() const {
  return capacity_ - static_cast<std::size_t>(written_.load(std::memory_order_relaxed) -
                                              taken_.load(std::memory_order_acquire));
}

void SoundFeed::wake_decoder() {
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

std::size_t SoundFeed::mix_into(float* out, std::size_t frames) {
  // The end first: once it is set, written_ holds the song's last frame.
  const bool decoded_all = decoded_all_.load(std::memory_order_acquire);
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  const auto waiting = static_cast<std::size_t>(written - taken);
  if (!begun_ && !decoded_all && waiting < kFirstStretchFrames) return 0;  // not begun: no underrun
  const std::size_t count = std::min(frames, waiting);
  const auto channels = static_cast<std::size_t>(shape_.channels);
  const std::size_t start = static_cast<std::size_t>(taken % capacity_);
  const std::size_t first = std::min(count, capacity_ - start);
  const float* from = ring_.get() + start * channels;
  for (std::size_t i = 0; i < first * channels; ++i) out[i] += from[i];
  for (std::size_t i = 0; i < (count - first) * channels; ++i) {
    out[first * channels + i] += ring_[i];
  }
  if (count > 0) {
    taken_.store(taken + count, std::memory_order_release);
    begun_ = true;
    const std::size_t refill = capacity_ / kRefillDivisor;
    const std::size_t room_before = capacity_ - waiting;
    if (room_before < refill && room_before + count >= refill) wake_decoder();
  }
  if (decoded_all && count == waiting) {
    played_out_.store(true, std::memory_order_release);
    wake_decoder();
  } else if (count < frames && begun_) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  return count;
}

void SoundFeed::release() {
  released_.store(true, std::memory_order_release);
  wake_decoder();
}

}  // namespace cuelark::audio
