/*
 * Picks an audio format from a path's ending, compared after full lower-casing so that any letter
 * case matches.
 */
#include "cuelark/show.h"

#include "cuelark/base/text.h"

namespace cuelark {

std::optional<AudioFileFormat> audio_file_format(std::string_view path_text) {
  const std::string lowered = base::to_lower_full(path_text);
  if (base::ends_with(lowered, ".mp3")) return AudioFileFormat::Mp3;
  if (base::ends_with(lowered, ".wav")) return AudioFileFormat::Wav;
  return std::nullopt;
}

}  // namespace cuelark
