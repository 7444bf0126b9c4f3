#pragma once
// The handle of the audio thread. The controller talks to the thread only by commands on a
// channel; every command but Shutdown gets exactly one reply.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cuelark/core/result.h"

namespace cuelark {

struct AudioCommand {
  struct Load {
    std::filesystem::path path;
  };
  struct Play {};
  struct Pause {};
  struct TogglePause {};
  struct Stop {};
  struct IsPlaying {};
  struct Shutdown {};
  std::variant<Load, Play, Pause, TogglePause, Stop, IsPlaying, Shutdown> value;
};

struct AudioReply {
  struct Done {};
  struct Failed {
    std::string text;  // display text of the error met on the thread
  };
  struct Playing {
    bool playing = false;
  };
  std::variant<Done, Failed, Playing> value;
};

class AudioEngine {
 public:
  // Starts the audio thread and returns at once; opening the output shows only in later
  // exchanges.
  static AudioEngine create();

  AudioEngine(AudioEngine&&) noexcept;
  AudioEngine& operator=(AudioEngine&&) noexcept;
  // Sends Shutdown without waiting and lets the thread go.
  ~AudioEngine();

  // Delivers one command and blocks until its reply. Errors are always CoreError::Audio.
  Result<void> send(AudioCommand command);
  Result<bool> is_playing();
  // Why the thread ended at start-up, when it could not open the audio output: the text of its
  // unasked report ("Cannot open audio output: …"). Nothing while the thread serves commands.
  // Waits for the thread to get past opening the output.
  std::optional<std::string> output_failure();

 private:
  struct Channels;
  explicit AudioEngine(std::unique_ptr<Channels> channels);
  std::unique_ptr<Channels> channels_;
};

}  // namespace cuelark
