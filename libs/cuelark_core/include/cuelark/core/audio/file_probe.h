#pragma once
// Whether the audio thread would play a file: opened the way Load opens it and its header
// probed, then let go. For checks made before a show (the setlist build), on any thread; it
// reads only the file's start and blocks only on the file system.

#include <filesystem>
#include <optional>
#include <string>

namespace cuelark::audio {

// Why a file cannot be played: the system would not open it, or its content was refused.
struct FileRefusal {
  enum class Stage { Open, Content };
  Stage stage;
  std::string reason;  // the system's error text, or the decoder's
};

// None when Load would take the file.
std::optional<FileRefusal> probe_audio_file(const std::filesystem::path& path);

}  // namespace cuelark::audio
