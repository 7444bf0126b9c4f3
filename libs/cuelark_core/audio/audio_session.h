#pragma once
// The audio thread's private playback state and what each command does to it. Only the audio
// thread touches a session.

#include <filesystem>
#include <memory>
#include <optional>

#include "audio/mixer.h"
#include "audio/output.h"
#include "cuelark/core/result.h"

namespace cuelark {

struct AudioSession {
  std::unique_ptr<audio::OutputStream> output_stream;
  audio::StreamHandle stream_handle;
  // The queue of the last successful Play; declared after the stream so it goes first.
  std::unique_ptr<audio::PlaybackQueue> sink;
  std::optional<std::filesystem::path> current_path;  // the last successful Load, never cleared
  bool paused = false;

  explicit AudioSession(std::unique_ptr<audio::OutputStream> stream);

  Result<void> load(const std::filesystem::path& path);
  Result<void> play();
  void pause();
  Result<void> toggle_pause();
  void stop();
  bool is_playing() const;
  // Lets go of what is left of a song the output played to its end; its decoding thread has
  // already closed its file and freed its buffer.
  void release_finished();
};

}  // namespace cuelark
