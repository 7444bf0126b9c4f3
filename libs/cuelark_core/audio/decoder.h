#pragma once
// Decoders of the two formats a show plays, recognised by content and never by name: WAV
// (RIFF WAVE with integer PCM, IEEE float or extensible data) and MP3 (MPEG audio layer III,
// with or without a leading ID3v2 tag). A decoder owns its reader, so the file stays open
// until the decoder is destroyed, and decodes only as much as it is asked for.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cuelark/base/expected.h"
#include "cuelark/core/audio/file_probe.h"

#include "audio/buffered_reader.h"

namespace cuelark::audio {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual int channels() const = 0;
  virtual int sample_rate() const = 0;
  // Decodes up to `frames` interleaved float frames into `out`; fewer only at the end of the
  // stream, 0 once it has ended. An MP3 goes on past a damaged stretch to its next good frame;
  // a stream that cannot be decoded further ends where it breaks.
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  // Once read() has returned 0: why the stream ended before the end its file promised (it
  // could not be decoded further, or the file holds less than its header says), in words an
  // operator can act on; none when it played to its end. May read the file.
  virtual std::optional<std::string> early_end() { return std::nullopt; }
};

using DecoderResult = base::Expected<std::unique_ptr<Decoder>>;

// Probes the reader's content from its start and makes the matching decoder; the error says
// why the content is refused, in words an operator can act on.
DecoderResult open_decoder(std::unique_ptr<BufferedReader> reader);

using FileDecoderResult = base::Checked<std::unique_ptr<Decoder>, FileRefusal>;

// Opens the file through a buffered reader and probes it: what playing a file starts with, and
// all that checking it takes, since only the header is read.
FileDecoderResult open_file_decoder(const std::filesystem::path& path);

// The two back-ends, each handed a reader positioned at the start of the file; the MP3 one is
// told where the first frame header was found.
DecoderResult open_wav_decoder(std::unique_ptr<BufferedReader> reader);
DecoderResult open_mp3_decoder(std::unique_ptr<BufferedReader> reader, std::int64_t first_frame);

// A valid MPEG audio frame header: its layer (1 to 3) and the frame's length in bytes, 0 when
// the stream is in free format and the length is not in the header.
struct MpegFrameHeader {
  int layer = 0;
  std::int64_t length = 0;
};
std::optional<MpegFrameHeader> mpeg_frame_header_at(BufferedReader& reader, std::int64_t offset);

// The texts of a file cut short, which both the probe and the MP3 back-end give.
inline constexpr const char* kCutInsideTag = "the file is cut short inside its ID3v2 tag";
inline constexpr const char* kCutBeforeFirstFrame =
    "the file is cut short before its first MP3 frame";

}  // namespace cuelark::audio
