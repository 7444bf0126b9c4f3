#include "audio/mixer.h"

#include <algorithm>

namespace cuelark::audio {

Mixer::Mixer(StreamShape shape, std::size_t period_frames)
    : shape_(shape), scratch_(std::max<std::size_t>(period_frames, 256) * shape.channels) {}

void Mixer::render(float* out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(shape_.channels);
  std::fill(out, out + frames * channels, 0.0F);
  std::lock_guard lock(queues_mutex);
  for (const auto& queue : queues_) {
    if (!queue->paused.load(std::memory_order_acquire)) mix_queue(*queue, out, frames);
  }
  for (std::size_t i = 0; i < frames * channels; ++i) out[i] = std::clamp(out[i], -1.0F, 1.0F);
}

void Mixer::mix_queue(QueueState& queue, float* out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(shape_.channels);
  const std::size_t block = scratch_.size() / channels;
  std::size_t done = 0;
  while (done < frames && !queue.sounds.empty()) {
    const std::size_t want = std::min(block, frames - done);
    const std::size_t got = queue.sounds.front()->render(scratch_.data(), want);
    float* dest = out + done * channels;
    for (std::size_t i = 0; i < got * channels; ++i) dest[i] += scratch_[i];
    done += got;
    if (got < want) {
      // Played to its end: the next song of the queue, if any, follows without a gap. The
      // ended one is handed back, not destroyed: that would close its file on this thread.
      queue.finished.push_back(std::move(queue.sounds.front()));
      queue.sounds.pop_front();
      queue.queued.fetch_sub(1, std::memory_order_release);
    }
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
  std::deque<std::unique_ptr<Sound>> released;
  std::vector<std::unique_ptr<Sound>> finished;
  if (auto mixer = mixer_.lock()) {
    std::lock_guard lock(mixer->queues_mutex);
    std::erase(mixer->queues_, state_);
    released.swap(state_->sounds);
    finished.swap(state_->finished);
  }
  // Files close here, after the lock, so the output never waits on them.
}

void PlaybackQueue::release_finished() {
  std::vector<std::unique_ptr<Sound>> finished;
  if (auto mixer = mixer_.lock()) {
    std::lock_guard lock(mixer->queues_mutex);
    if (state_->finished.empty()) return;
    finished.swap(state_->finished);
    // Room again for the songs still queued, which the output may yet play to their end.
    state_->finished.reserve(state_->sounds.size());
  }
  // As on release: the files close after the lock.
}

base::Expected<void> PlaybackQueue::append(std::unique_ptr<Decoder> decoder) {
  auto mixer = mixer_.lock();
  if (!mixer) return tl::unexpected<std::string>("the output stream is closed");
  auto sound = Sound::create(std::move(decoder), mixer->shape());
  if (!sound) return tl::unexpected(std::move(sound.error()));
  std::lock_guard lock(mixer->queues_mutex);
  state_->finished.reserve(state_->finished.size() + state_->sounds.size() + 1);
  state_->queued.fetch_add(1, std::memory_order_release);
  state_->sounds.push_back(std::move(*sound));
  return {};
}

}  // namespace cuelark::audio
