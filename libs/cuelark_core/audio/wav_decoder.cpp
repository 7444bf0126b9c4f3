// WAV through libsndfile, fed from our buffered reader. libsndfile reads far more than the
// system plays (ADPCM, A-law, FLAC, Ogg, AIFF...): everything but plain sample data is refused.

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "audio/decoder.h"

namespace cuelark::audio {
namespace {

sf_count_t io_length(void* reader) {
  return static_cast<BufferedReader*>(reader)->size();
}
sf_count_t io_seek(sf_count_t offset, int whence, void* reader) {
  return static_cast<BufferedReader*>(reader)->seek(offset, whence);
}
sf_count_t io_read(void* out, sf_count_t count, void* reader) {
  const auto got = static_cast<BufferedReader*>(reader)->read(out, static_cast<std::size_t>(count));
  return got < 0 ? 0 : got;
}
sf_count_t io_write(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t io_tell(void* reader) {
  return static_cast<BufferedReader*>(reader)->tell();
}

SF_VIRTUAL_IO virtual_io{io_length, io_seek, io_read, io_write, io_tell};

bool is_plain_sample_data(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return true;
    default:
      return false;
  }
}

std::string subtype_name(int format) {
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
    return info.name;
  }
  return fmt::format("{:#x}", info.format);
}

std::uint32_t u32_le(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Why a WAV that libsndfile refused cannot be played, when the chunks before its sound data
// tell: the file ends inside them, or where the next chunk should start there is only empty
// space or bytes that name no chunk (a recording set aside and never filled, a copy gone
// wrong). The walk stops where libsndfile's own does, at an id that is not four printable
// characters, and after a fixed number of chunks: a file of any length that claims any
// lengths costs a few reads, never a read of the whole file. Where the walk gives up, a RIFF
// length beyond the file's end still tells of a file cut short.
constexpr int kChunksWalked = 64;

bool is_chunk_id(const std::uint8_t* id) {
  return std::all_of(id, id + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::string> header_fault(BufferedReader& reader) {
  constexpr const char* kCut = "the file is cut short inside its WAV header";
  std::array<std::uint8_t, 8> chunk{};
  if (reader.seek(4, SEEK_SET) != 4 || reader.read(chunk.data(), 4) != 4) return kCut;
  const bool riff_longer_than_file = 8 + std::int64_t{u32_le(chunk.data())} > reader.size();
  std::int64_t offset = 12;
  for (int walked = 0; walked < kChunksWalked && offset < reader.size(); ++walked) {
    if (reader.seek(offset, SEEK_SET) != offset || reader.read(chunk.data(), 8) != 8) return kCut;
    if (std::all_of(chunk.begin(), chunk.begin() + 4, [](std::uint8_t c) { return c == 0; })) {
      return "damaged WAV: empty space where its sound data should start";
    }
    if (!is_chunk_id(chunk.data())) {
      return "damaged WAV: unreadable bytes where its sound data should start";
    }
    if (std::memcmp(chunk.data(), "data", 4) == 0) return std::nullopt;
    const std::int64_t length = u32_le(chunk.data() + 4);
    offset += 8 + length + (length & 1);
  }
  if (riff_longer_than_file || offset > reader.size()) return kCut;
  return std::nullopt;
}

std::int64_t sample_bytes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 4;  // PCM_32 and FLOAT, the only others played
  }
}

// The length the data chunk gives itself, read once the song has ended, on its decoding thread:
// libsndfile cuts a data chunk that runs past the end of the file down without a word. None
// for a length that says nothing (0, or the all-ones of a file written as a stream), or when
// the chunk is not found among the first few.
std::optional<std::int64_t> declared_data_bytes(BufferedReader& reader) {
  constexpr int kChunksLookedAt = 64;
  std::array<std::uint8_t, 8> chunk{};
  std::int64_t offset = 12;
  for (int n = 0; n < kChunksLookedAt; ++n) {
    if (reader.seek(offset, SEEK_SET) != offset || reader.read(chunk.data(), 8) != 8) break;
    const std::uint32_t length = u32_le(chunk.data() + 4);
    if (std::memcmp(chunk.data(), "data", 4) == 0) {
      if (length == 0 || length == 0xFFFFFFFFU) break;
      return length;
    }
    offset += 8 + std::int64_t{length} + (length & 1);
  }
  return std::nullopt;
}

class WavDecoder final : public Decoder {
 public:
  WavDecoder(std::unique_ptr<BufferedReader> reader, SNDFILE* file, const SF_INFO& info)
      : reader_(std::move(reader)), file_(file), info_(info) {}
  ~WavDecoder() override { sf_close(file_); }

  int channels() const override { return info_.channels; }
  int sample_rate() const override { return info_.samplerate; }
  std::size_t read(float* out, std::size_t frames) override {
    const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    if (got <= 0) return 0;
    decoded_ += got;
    return static_cast<std::size_t>(got);
  }

  std::optional<std::string> early_end() override {
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      return fmt::format("it cannot be decoded further ({})", sf_strerror(file_));
    }
    const std::int64_t frame_bytes =
        sample_bytes(info_.format & SF_FORMAT_SUBMASK) * info_.channels;
    const auto declared = declared_data_bytes(*reader_);
    if (declared && decoded_ < *declared / frame_bytes) {
      return "the file is shorter than its WAV data chunk says";
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<BufferedReader> reader_;
  SNDFILE* file_;
  SF_INFO info_;
  std::int64_t decoded_ = 0;  // frames handed out
};

}  // namespace

DecoderResult open_wav_decoder(std::unique_ptr<BufferedReader> reader) {
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&virtual_io, SFM_READ, &info, reader.get());
  if (file == nullptr) {
    if (auto fault = header_fault(*reader)) return tl::unexpected(std::move(*fault));
    return tl::unexpected(fmt::format("damaged WAV: {}", sf_strerror(nullptr)));
  }
  const int container = info.format & SF_FORMAT_TYPEMASK;
  std::string refusal;
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) {
    refusal = "not a RIFF WAVE file";
  } else if (!is_plain_sample_data(info.format & SF_FORMAT_SUBMASK)) {
    refusal = fmt::format("WAV data in {} is not supported", subtype_name(info.format));
  } else if (info.channels < 1 || info.samplerate < 1) {
    refusal = "damaged WAV: no channels or no sample rate";
  }
  if (!refusal.empty()) {
    sf_close(file);
    return tl::unexpected(std::move(refusal));
  }
  return std::make_unique<WavDecoder>(std::move(reader), file, info);
}

}  // namespace cuelark::audio
