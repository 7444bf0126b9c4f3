#include "audio/decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace cuelark::audio {
namespace {

constexpr const char* kUnrecognised = "unrecognised format: the content is neither WAV nor MP3";

bool read_at(BufferedReader& reader, std::int64_t offset, std::uint8_t* out, std::size_t size) {
  return reader.seek(offset, SEEK_SET) == offset &&
         reader.read(out, size) == static_cast<std::int64_t>(size);
}

bool is_riff_wave(BufferedReader& reader) {
  std::array<std::uint8_t, 12> head{};
  return read_at(reader, 0, head.data(), head.size()) && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

// Where the audio starts: past every leading ID3v2 tag (header, syncsafe size, footer) and the
// zero padding that some taggers leave after a tag without counting it. libmpg123 searches no
// further than 1024 bytes for the first frame, so neither does this.
std::optional<std::int64_t> skip_id3v2_tags(BufferedReader& reader) {
  constexpr std::int64_t kMaxPadding = 1000;
  std::int64_t offset = 0;
  for (;;) {
    std::array<std::uint8_t, 10> head{};
    if (!read_at(reader, offset, head.data(), head.size())) return offset;
    if (std::memcmp(head.data(), "ID3", 3) != 0) return offset;
    if (head[3] == 0xFF || head[4] == 0xFF) return std::nullopt;
    std::int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
      if (head[i] & 0x80) return std::nullopt;
      size = (size << 7) | head[i];
    }
    const bool has_footer = (head[5] & 0x10) != 0;
    offset += 10 + size + (has_footer ? 10 : 0);
    std::uint8_t byte = 0;
    for (std::int64_t n = 0; n < kMaxPadding && read_at(reader, offset, &byte, 1) && byte == 0;
         ++n) {
      ++offset;
    }
  }
}

// The MPEG audio layer (1, 2 or 3) of a valid frame header at the offset, or 0 when there is
// none: libmpg123 would otherwise search the data for a sync word and may find one by chance.
int mpeg_layer_at(BufferedReader& reader, std::int64_t offset) {
  std::array<std::uint8_t, 4> h{};
  if (!read_at(reader, offset, h.data(), h.size())) return 0;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 0x3;
  const int layer_bits = (h[1] >> 1) & 0x3;
  const int bitrate = (h[2] >> 4) & 0xF;
  const int rate = (h[2] >> 2) & 0x3;
  if (version == 1 || layer_bits == 0 || bitrate == 0xF || rate == 0x3) return 0;
  return 4 - layer_bits;
}

}  // namespace

DecoderResult open_decoder(std::unique_ptr<BufferedReader> reader) {
  // WAV first: its sample data can hold a byte pattern that passes for an MPEG stream.
  if (is_riff_wave(*reader)) {
    reader->seek(0, SEEK_SET);
    return open_wav_decoder(std::move(reader));
  }
  const auto audio_start = skip_id3v2_tags(*reader);
  if (!audio_start) return tl::unexpected<std::string>("damaged ID3v2 tag");
  const int layer = mpeg_layer_at(*reader, *audio_start);
  if (layer == 0) return tl::unexpected<std::string>(kUnrecognised);
  if (layer != 3) {
    return tl::unexpected(fmt::format("MPEG audio layer {} is not supported, only layer III (MP3)",
                                      layer == 1 ? "I" : "II"));
  }
  reader->seek(0, SEEK_SET);
  return open_mp3_decoder(std::move(reader));
}

}  // namespace cuelark::audio
