#pragma once
// Decoders of the two formats a show plays, recognised by content and never by name: WAV
// (RIFF WAVE with integer PCM, IEEE float or extensible data) and MP3 (MPEG audio layer III,
// with or without a leading ID3v2 tag). A decoder owns its reader, so the file stays open
// until the decoder is destroyed, and decodes only as much as it is asked for.

#include <cstddef>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "audio/buffered_reader.h"

namespace cuelark::audio {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual int channels() const = 0;
  virtual int sample_rate() const = 0;
  // Decodes up to `frames` interleaved float frames into `out`; fewer only at the end of the
  // stream, 0 once it has ended (a damaged stream ends where it breaks).
  virtual std::size_t read(float* out, std::size_t frames) = 0;
};

using DecoderResult = tl::expected<std::unique_ptr<Decoder>, std::string>;

// Probes the reader's content from its start and makes the matching decoder; the error says
// why the content is refused.
DecoderResult open_decoder(std::unique_ptr<BufferedReader> reader);

// The two back-ends, each handed a reader positioned at the start of the file.
DecoderResult open_wav_decoder(std::unique_ptr<BufferedReader> reader);
DecoderResult open_mp3_decoder(std::unique_ptr<BufferedReader> reader);

}  // namespace cuelark::audio
