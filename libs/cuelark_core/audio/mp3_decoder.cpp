// MP3 through libmpg123, fed from our buffered reader. The stream is decoded to its real end:
// a VBR file without a Xing header has no trustworthy length, so none is asked for.

#include <mpg123.h>

#include <array>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "audio/decoder.h"

namespace cuelark::audio {
namespace {

mpg123_ssize_t io_read(void* reader, void* out, size_t size) {
  return static_cast<BufferedReader*>(reader)->read(out, size);
}
off_t io_seek(void* reader, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<BufferedReader*>(reader)->seek(offset, whence));
}

struct HandleDeleter {
  void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// How far past a damaged stretch the playing decoder searches for the next good frame. The
// probe keeps the library's own short search, so a Load stays quick; a song that plays has its
// decoding thread, which can afford a few megabytes of garbage at a time.
constexpr long kResyncLimitBytes = 4L << 20;

std::uint32_t u32_be(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The frame count of the encoder's Xing or Info header in the first frame, when it has one.
std::optional<std::uint32_t> xing_frame_count(BufferedReader& reader, std::int64_t first_frame) {
  std::array<std::uint8_t, 4 + 2 + 32 + 12> bytes{};
  if (reader.seek(first_frame, SEEK_SET) != first_frame ||
      reader.read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) {
    return std::nullopt;
  }
  const bool mpeg1 = ((bytes[1] >> 3) & 0x3) == 3;
  const bool mono = ((bytes[3] >> 6) & 0x3) == 3;
  const bool crc = (bytes[1] & 0x1) == 0;
  const std::size_t side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const std::uint8_t* tag = bytes.data() + 4 + (crc ? 2 : 0) + side_info;
  if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0) return std::nullopt;
  if ((u32_be(tag + 4) & 0x1) == 0) return std::nullopt;  // no frame count in it
  return u32_be(tag + 8);
}

class Mp3Decoder final : public Decoder {
 public:
  Mp3Decoder(std::unique_ptr<BufferedReader> reader, Handle handle, int channels, long rate,
             std::int64_t first_frame, std::size_t frame_samples)
      : reader_(std::move(reader)),
        handle_(std::move(handle)),
        channels_(channels),
        rate_(static_cast<int>(rate)),
        first_frame_(first_frame),
        frame_samples_(frame_samples) {}
  ~Mp3Decoder() override { mpg123_close(handle_.get()); }

  int channels() const override { return channels_; }
  int sample_rate() const override { return rate_; }

  std::size_t read(float* out, std::size_t frames) override {
    const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(channels_);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    std::size_t filled = 0;
    const std::size_t wanted = frames * frame_bytes;
    while (!ended_ && filled < wanted) {
      size_t done = 0;
      const int status = mpg123_read(handle_.get(), bytes + filled, wanted - filled, &done);
      filled += done;
      // The output format is fixed when the decoder opens, so a format notice changes nothing.
      if (status == MPG123_OK || status == MPG123_NEW_FORMAT) continue;
      ended_ = true;  // MPG123_DONE, or a damaged stream that ends where it breaks
      end_status_ = status;
    }
    decoded_ += filled / frame_bytes;
    return filled / frame_bytes;
  }

  std::optional<std::string> early_end() override {
    if (end_status_ != MPG123_DONE) {
      return fmt::format("it cannot be decoded further ({})", handle_error());
    }
    // The encoder's count against what was decoded, allowing for the frames of encoder delay
    // and padding that gapless playing leaves out.
    constexpr std::uint64_t kSpareFrames = 3;
    const auto promised = xing_frame_count(*reader_, first_frame_);
    if (promised && decoded_ + kSpareFrames * frame_samples_ < *promised * frame_samples_) {
      return "the file holds fewer frames than its Xing/Info header says";
    }
    return std::nullopt;
  }

 private:
  std::string handle_error() { return mpg123_strerror(handle_.get()); }

  std::unique_ptr<BufferedReader> reader_;
  Handle handle_;
  int channels_;
  int rate_;
  std::int64_t first_frame_;
  std::uint64_t frame_samples_;
  bool ended_ = false;
  int end_status_ = MPG123_DONE;
  std::uint64_t decoded_ = 0;  // frames handed out
};

std::string handle_error(mpg123_handle* handle) {
  return mpg123_strerror(handle);
}

// libmpg123 found no frame it could decode before the end of the file. Either the file was cut
// short (its frames, followed from the first one, run into its end) or what follows the first
// header is not a stream of frames. The library's own text ("Error reading the stream") says
// neither.
std::string no_frame_reason(BufferedReader& reader, std::int64_t first_frame) {
  // The library needs a few frames before it plays (the encoder's info frame holds no sound):
  // beyond these a run of good frames would have decoded.
  constexpr int kFramesFollowed = 16;
  std::int64_t offset = first_frame;
  for (int n = 0; n < kFramesFollowed; ++n) {
    if (offset + 4 > reader.size()) return kCutBeforeFirstFrame;
    const auto header = mpeg_frame_header_at(reader, offset);
    if (!header || header->length == 0) break;
    offset += header->length;
    if (offset >= reader.size()) return kCutBeforeFirstFrame;
  }
  return "damaged MP3: no frame in it can be played";
}

}  // namespace

DecoderResult open_mp3_decoder(std::unique_ptr<BufferedReader> reader, std::int64_t first_frame) {
  static std::once_flag library_ready;
  std::call_once(library_ready, [] { mpg123_init(); });

  int error = MPG123_OK;
  Handle handle(mpg123_new(nullptr, &error));
  if (!handle) return tl::unexpected<std::string>(mpg123_plain_strerror(error));
  mpg123_handle* mh = handle.get();
  // Added to the library's own flags, not in their place: those include its resampling, which
  // keeps a song whose sample rate changes part-way (files joined end to end) playing to its end.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) {
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  if (mpg123_replace_reader_handle(mh, io_read, io_seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, reader.get()) != MPG123_OK) {
    return tl::unexpected(handle_error(mh));
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (const int status = mpg123_getformat(mh, &rate, &channels, &encoding); status != MPG123_OK) {
    std::string text = status == MPG123_DONE ? no_frame_reason(*reader, first_frame)
                                             : fmt::format("damaged MP3: {}", handle_error(mh));
    mpg123_close(mh);
    return tl::unexpected(std::move(text));
  }
  mpg123_frameinfo info{};
  if (mpg123_info(mh, &info) != MPG123_OK || info.layer != 3) {
    const int layer = info.layer;
    mpg123_close(mh);
    return tl::unexpected(fmt::format("MPEG audio layer {} is not supported, only layer III (MP3)",
                                      layer == 1 ? "I" : "II"));
  }
  // Later frames are converted to the first frame's format rather than changing it mid-song.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels, MPG123_ENC_FLOAT_32);
  // The probe is done; what follows is played on the song's decoding thread.
  mpg123_param(mh, MPG123_RESYNC_LIMIT, kResyncLimitBytes, 0.0);
  const std::size_t frame_samples = info.version == MPG123_1_0 ? 1152 : 576;
  return std::make_unique<Mp3Decoder>(std::move(reader), std::move(handle), channels, rate,
                                      first_frame, frame_samples);
}

}  // namespace cuelark::audio
