/*
 * AudioSession holds one output stream for its whole life, the path of the song last loaded, and
 * at most one playback queue, sink, with a paused flag beside it. load only checks that the file
 * opens and decodes, then stops any playback and remembers the path. play opens a fresh decoder
 * for that path each time and replaces the queue. toggle_pause, stop and is_playing read and set
 * sink and paused together.
 */
#include "audio/audio_session.h"

#include <fmt/format.h>

#include "audio/decoder.h"

namespace cuelark {
namespace {

// Opens the file and recognises its format; the decoder holds the file open.
Result<std::unique_ptr<audio::Decoder>> open_song(const std::filesystem::path& path) {
  auto decoder = audio::open_file_decoder(path);
  if (!decoder) {
    const audio::FileRefusal& refusal = decoder.error();
    // A file that cannot be opened is an I/O error; one that opens but is not recognised is an
    // audio error.
    if (refusal.stage == audio::FileRefusal::Stage::Open) {
      return fail(CoreError::io(fmt::format("Cannot open file: {}", refusal.reason)));
    }
    return fail(CoreError::audio(fmt::format("Cannot decode audio: {}", refusal.reason)));
  }
  return std::move(*decoder);
}

Result<void> cannot_create_player(const std::string& why) {
  return fail(CoreError::audio(fmt::format("Cannot create audio player: {}", why)));
}

}  // namespace

AudioSession::AudioSession(std::unique_ptr<audio::OutputStream> stream)
    : output_stream(std::move(stream)), stream_handle(output_stream->handle()) {}

Result<void> AudioSession::load(const std::filesystem::path& path) {
  // Only proves the file playable: the probe's decoder and file are let go at once.
  if (auto probe = open_song(path); !probe) return fail(std::move(probe.error()));
  // Stops what plays now, so a new load never leaves the old song sounding.
  stop();
  current_path = path;
  return {};
}

Result<void> AudioSession::play() {
  if (!current_path) return fail(CoreError::audio("No track loaded yet"));
  // The file is opened before the old queue is stopped, so a song that has become unreadable
  // leaves the current playback running.
  auto decoder = open_song(*current_path);
  if (!decoder) return fail(std::move(decoder.error()));
  stop();
  auto queue = audio::PlaybackQueue::create(stream_handle);
  if (!queue) return cannot_create_player(queue.error());
  if (auto appended = (*queue)->append(std::move(*decoder), *current_path); !appended) {
    return cannot_create_player(appended.error());
  }
  (*queue)->play();
  sink = std::move(*queue);
  paused = false;
  return {};
}

void AudioSession::pause() {
  if (!sink) return;
  sink->pause();
  paused = true;
}

Result<void> AudioSession::toggle_pause() {
  if (sink && paused) {
    sink->play();
    paused = false;
    return {};
  }
  // A queue that has run dry counts as stopped, so toggling then plays the song again from a new
  // decoder.
  if (sink && sink->queued_count() > 0) {
    sink->pause();
    paused = true;
    return {};
  }
  return play();
}

void AudioSession::stop() {
  sink.reset();  // the queue's sound stops at once; its decoding thread closes the file
  paused = false;
}

bool AudioSession::is_playing() const {
  return sink && sink->queued_count() > 0 && !paused;
}

void AudioSession::release_finished() {
  if (sink) sink->release_finished();
}

}  // namespace cuelark
