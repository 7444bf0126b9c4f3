#pragma once
// The show in memory: a title and its songs in playing order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuelark {

enum class AudioFileFormat : std::uint8_t { Mp3 = 0, Wav = 1 };

// From the path text after full Unicode lower-casing: ".mp3" or ".wav" at its end, else
// nothing. No other file enters a show.
std::optional<AudioFileFormat> audio_file_format(std::string_view path_text);

struct ShowSlot {
  std::string song_id;  // empty in a show loaded from a folder
  std::string title;
  std::string path;
  std::uint32_t number = 0;  // 1-based position
  AudioFileFormat format = AudioFileFormat::Mp3;

  friend bool operator==(const ShowSlot&, const ShowSlot&) = default;
};

struct Show {
  std::string title;
  std::vector<ShowSlot> slots;

  friend bool operator==(const Show&, const Show&) = default;
};

}  // namespace cuelark
