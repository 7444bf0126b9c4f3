#include "audio/mixer.h"

#include <algorithm>
#include <chrono>

namespace cuelark::audio {
namespace {

// How long an append waits for a song's first block. A file that answers gives it in well under
// a millisecond, and the song then sounds in the very next period, as when the device decoded
// it itself; a disk that stalls holds Play up no longer than this.
constexpr std::chrono::milliseconds kFirstBlockWait{50};

}  // namespace

Mixer::QueueState::QueueState() {
  sounds.reserve(kQueueRoom);
  finished.reserve(kQueueRoom);
}

Mixer::Mixer(StreamShape shape) : shape_(shape) {
  // The audio thread keeps one queue at a time; the room spares it a reallocation under the
  // lock in every case the engine meets.
  queues_.reserve(kQueueRoom);
}

void Mixer::render(float* out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(shape_.channels);
  std::fill(out, out + frames * channels, 0.0F);
  {
    std::lock_guard lock(queues_mutex);
    for (const auto& queue : queues_) {
      if (!queue->paused.load(std::memory_order_acquire)) mix_queue(*queue, out, frames);
    }
  }
  for (std::size_t i = 0; i < frames * channels; ++i) out[i] = std::clamp(out[i], -1.0F, 1.0F);
}

void Mixer::mix_queue(QueueState& queue, float* out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(shape_.channels);
  std::size_t done = 0;
  while (done < frames && !queue.sounds.empty()) {
    SoundFeed& feed = *queue.sounds.front();
    done += feed.mix_into(out + done * channels, frames - done);
    if (!feed.played_out()) break;  // dry: silence for the rest of this period
    // Played to its end: the next song of the queue, if any, follows without a gap. The ended
    // one is handed back, not destroyed, into the room kept for it.
    queue.finished.push_back(std::move(queue.sounds.front()));
    queue.sounds.erase(queue.sounds.begin());
    queue.queued.fetch_sub(1, std::memory_order_release);
  }
}

base::Expected<std::unique_ptr<PlaybackQueue>> PlaybackQueue::create(const StreamHandle& handle) {
  auto mixer = handle.lock();
  if (!mixer) return tl::unexpected<std::string>("the output stream is closed");
  auto state = std::make_shared<Mixer::QueueState>();
  {
    std::lock_guard lock(mixer->queues_mutex);
    mixer->queues_.push_back(state);
  }
  return std::unique_ptr<PlaybackQueue>(new PlaybackQueue(mixer, std::move(state)));
}

PlaybackQueue::~PlaybackQueue() {
  std::vector<std::shared_ptr<SoundFeed>> released;
  std::vector<std::shared_ptr<SoundFeed>> finished;
  if (auto mixer = mixer_.lock()) {
    std::lock_guard lock(mixer->queues_mutex);
    std::erase(mixer->queues_, state_);
    released.swap(state_->sounds);
    finished.swap(state_->finished);
  } else {
    // The stream is gone, and with it the callback: nothing else looks at the lists.
    released.swap(state_->sounds);
  }
  // Out of the mix: the decoding threads let go of the files without this waiting for them.
  for (const auto& feed : released) feed->release();
}

void PlaybackQueue::release_finished() {
  std::vector<std::shared_ptr<SoundFeed>> finished;
  finished.reserve(Mixer::kQueueRoom);  // the room the list keeps, made before the lock
  if (auto mixer = mixer_.lock()) {
    std::lock_guard lock(mixer->queues_mutex);
    if (state_->finished.empty()) return;
    finished.swap(state_->finished);
  }
}

base::Expected<void> PlaybackQueue::append(std::unique_ptr<Decoder> decoder,
                                           const std::filesystem::path& path) {
  auto mixer = mixer_.lock();
  if (!mixer) return tl::unexpected<std::string>("the output stream is closed");
  auto sound = Sound::create(std::move(decoder), mixer->shape());
  if (!sound) return tl::unexpected(std::move(sound.error()));
  auto feed = std::make_shared<SoundFeed>(mixer->shape(), path);
  // Decoding starts before the song joins the mix, so its first block is on its way while the
  // lock is taken.
  if (auto started = SoundFeed::start_decoding(feed, std::move(*sound)); !started) return started;
  {
    std::lock_guard lock(mixer->queues_mutex);
    if (state_->sounds.size() + state_->finished.size() < Mixer::kQueueRoom) {
      state_->queued.fetch_add(1, std::memory_order_release);
      state_->sounds.push_back(feed);
    } else {
      feed->release();
      return tl::unexpected<std::string>("the playback queue is full");
    }
  }
  feed->wait_for_first_block(kFirstBlockWait);
  return {};
}

}  // namespace cuelark::audio
