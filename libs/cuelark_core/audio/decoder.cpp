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
struct AudioStart {
  std::int64_t offset = 0;
  bool after_tag = false;
};

base::Expected<AudioStart> skip_id3v2_tags(BufferedReader& reader) {
  constexpr std::int64_t kMaxPadding = 1000;
  AudioStart start;
  for (;;) {
    std::array<std::uint8_t, 10> head{};
    if (!read_at(reader, start.offset, head.data(), head.size())) return start;
    if (std::memcmp(head.data(), "ID3", 3) != 0) return start;
    if (head[3] == 0xFF || head[4] == 0xFF) return tl::unexpected<std::string>("damaged ID3v2 tag");
    std::int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
      if (head[i] & 0x80) return tl::unexpected<std::string>("damaged ID3v2 tag");
      size = (size << 7) | head[i];
    }
    const bool has_footer = (head[5] & 0x10) != 0;
    start.offset += 10 + size + (has_footer ? 10 : 0);
    start.after_tag = true;
    // A copy stopped part of the way through a large picture leaves a tag longer than the file.
    if (start.offset > reader.size()) return tl::unexpected<std::string>(kCutInsideTag);
    std::uint8_t byte = 0;
    for (std::int64_t n = 0;
         n < kMaxPadding && read_at(reader, start.offset, &byte, 1) && byte == 0; ++n) {
      ++start.offset;
    }
  }
}

constexpr int kBitrates[2][3][15] = {
    // MPEG-1, layers I, II, III, in kbit/s; index 0 is free format.
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5.
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

}  // namespace

// A header is checked in full here: libmpg123 would otherwise search the data for a sync word
// and may find one by chance.
std::optional<MpegFrameHeader> mpeg_frame_header_at(BufferedReader& reader, std::int64_t offset) {
  std::array<std::uint8_t, 4> h{};
  if (!read_at(reader, offset, h.data(), h.size())) return std::nullopt;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (h[1] >> 3) & 0x3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer_bits = (h[1] >> 1) & 0x3;
  const int bitrate_index = (h[2] >> 4) & 0xF;
  const int rate_index = (h[2] >> 2) & 0x3;
  if (version == 1 || layer_bits == 0 || bitrate_index == 0xF || rate_index == 0x3) {
    return std::nullopt;
  }
  const int layer = 4 - layer_bits;
  const bool mpeg1 = version == 3;
  const std::int64_t bitrate = 1000LL * kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrate_index];
  const std::int64_t rate = kSampleRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const std::int64_t padding = (h[2] >> 1) & 0x1;
  std::int64_t length = 0;
  if (layer == 1) {
    length = (12 * bitrate / rate + padding) * 4;
  } else {
    length = (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
  }
  return MpegFrameHeader{layer, length};
}

DecoderResult open_decoder(std::unique_ptr<BufferedReader> reader) {
  // WAV first: its sample data can hold a byte pattern that passes for an MPEG stream.
  if (is_riff_wave(*reader)) {
    reader->seek(0, SEEK_SET);
    return open_wav_decoder(std::move(reader));
  }
  CHECKED_ASSIGN_OR_RETURN(const auto audio_start, skip_id3v2_tags(*reader));
  const auto header = mpeg_frame_header_at(*reader, audio_start.offset);
  if (!header) {
    // A tag with too little after it for a frame header: the rest of the file is missing.
    if (audio_start.after_tag && audio_start.offset + 4 > reader->size()) {
      return tl::unexpected<std::string>(kCutBeforeFirstFrame);
    }
    return tl::unexpected<std::string>(kUnrecognised);
  }
  if (header->layer != 3) {
    return tl::unexpected(fmt::format("MPEG audio layer {} is not supported, only layer III (MP3)",
                                      header->layer == 1 ? "I" : "II"));
  }
  reader->seek(0, SEEK_SET);
  return open_mp3_decoder(std::move(reader), audio_start.offset);
}

FileDecoderResult open_file_decoder(const std::filesystem::path& path) {
  auto reader = BufferedReader::open(path);
  if (!reader) return tl::unexpected(FileRefusal{FileRefusal::Stage::Open, reader.error()});
  auto decoder = open_decoder(std::move(*reader));
  if (!decoder) {
    return tl::unexpected(FileRefusal{FileRefusal::Stage::Content, std::move(decoder.error())});
  }
  return std::move(*decoder);
}

}  // namespace cuelark::audio
