#include "cuelark/core/show.h"

#include "cuelark/base/text.h"

namespace cuelark {
namespace {

constexpr size_t kEndingBytes = 4;  // ".mp3", ".wav"

std::optional<AudioFileFormat> format_of_lowered_ending(std::string_view lowered) {
  if (base::ends_with(lowered, ".mp3")) {
    return AudioFileFormat::Mp3;
  }
  if (base::ends_with(lowered, ".wav")) {
    return AudioFileFormat::Wav;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AudioFileFormat> audio_file_format(std::string_view path_text) {
  // Lower-casing is context-free for ASCII, so when the last bytes are ASCII their own
  // lower case is the end of the whole text's lower case; folders of thousands of files
  // are filtered by this.
  if (path_text.size() >= kEndingBytes) {
    const std::string_view ending = path_text.substr(path_text.size() - kEndingBytes);
    bool ascii = true;
    for (const char c : ending) {
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
      return format_of_lowered_ending(base::ascii_lower(ending));
    }
  }
  return format_of_lowered_ending(base::to_lower_full(path_text));
}

}  // namespace cuelark
