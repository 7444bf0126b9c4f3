/*
 * Checks a file the way playing it would, by opening it and probing its header, and returns any
 * refusal.
 */
#include "cuelark/core/audio/file_probe.h"

#include <optional>
#include <utility>

#include "audio/decoder.h"

namespace cuelark::audio {

std::optional<FileRefusal> probe_audio_file(const std::filesystem::path& path) {
  auto decoder = open_file_decoder(path);
  // The decoder is dropped on return, which closes the file again.
  if (decoder) return std::nullopt;
  return std::move(decoder.error());
}

}  // namespace cuelark::audio
