#pragma once
// One decoded song in the output's own shape: the decoder's channels mapped onto the stream's
// and its rate converted to the stream's, at unchanged volume and speed. The audio thread makes
// it; from then on only the song's decoding thread (sound_feed.h) touches it, pulling samples
// as it fills the song's buffer, and destroys it. The converter is flushed at the end of the
// decoder, so the last milliseconds of a song are played too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cuelark/base/expected.h"

#include "audio/decoder.h"

namespace cuelark::audio {

struct StreamShape {
  int channels = 2;
  int sample_rate = 48000;
};

class Sound {
 public:
  static base::Expected<std::unique_ptr<Sound>> create(std::unique_ptr<Decoder> decoder,
                                                       StreamShape shape);
  // Frees the decoder and closes the file: on the song's decoding thread, or on the audio
  // thread when the song never started; never in the callback.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Writes up to `frames` interleaved frames in the stream's shape; fewer only when the song
  // has ended. Allocates nothing after the first call. Decoding thread only: it reads the file
  // as it goes, so it may block on the disk for as long as a read takes.
  std::size_t render(float* out, std::size_t frames);
  // Decoding thread, once render() has come short: why the song ended before the end its file
  // promised, or none (Decoder::early_end).
  std::optional<std::string> early_end() { return decoder_->early_end(); }
  // How far into the song the decoder got, in seconds.
  double seconds_decoded() const {
    return static_cast<double>(decoded_frames_) / decoder_->sample_rate();
  }

 private:
  struct Resampler;
  Sound(std::unique_ptr<Decoder> decoder, StreamShape shape);
  std::size_t pull_mapped(float* out, std::size_t frames);

  std::unique_ptr<Decoder> decoder_;
  StreamShape shape_;
  std::vector<float> decoded_;  // one block in the decoder's channels
  std::vector<float> mapped_;   // the same block in the stream's channels (before resampling)
  std::unique_ptr<Resampler> resampler_;
  bool ended_ = false;
  std::uint64_t decoded_frames_ = 0;

  friend struct ResamplerAccess;
};

// Maps interleaved frames of `in_channels` onto `out_channels` at full volume: a mono song goes
// to the two front channels, several channels fold to mono as their mean, otherwise channels
// are kept by position and the rest is silent.
void map_channels(const float* in, int in_channels, float* out, int out_channels,
                  std::size_t frames);

}  // namespace cuelark::audio
