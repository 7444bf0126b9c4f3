// Rate conversion through libsoxr. It pulls the mapped song through an input function and is
// flushed by that function's end-of-input, so it hands out every sample of the song.

#include "audio/sound.h"

#include <soxr.h>

#include <algorithm>

namespace cuelark::audio {
namespace {

// One block is the most a single decoder read or converter input holds, and both `decoded_` and
// `mapped_` are sized to it, so no step writes past them.
constexpr std::size_t kBlockFrames = 1024;

}  // namespace

// Deletes its libsoxr handle with itself, so a `Sound` without rate conversion carries no handle
// at all.
struct Sound::Resampler {
  soxr_t soxr = nullptr;
  ~Resampler() { soxr_delete(soxr); }
};

struct ResamplerAccess {
  // libsoxr calls this from `soxr_output` whenever it needs input. It is capped at one block
  // because `mapped_` holds no more. Returning 0 frames tells the converter the input is over, and
  // the converter then hands out its buffered tail.
  static std::size_t supply(void* state, soxr_in_t* data, std::size_t requested) {
    auto* sound = static_cast<Sound*>(state);
    const std::size_t got =
        sound->pull_mapped(sound->mapped_.data(), std::min(requested, kBlockFrames));
    *data = sound->mapped_.data();  // with 0 frames this says end of input, not failure
    return got;
  }
};

// For example, stereo into six channels keeps channels 0 and 1 and silences 2 to 5, and six into
// mono writes their mean. Equal counts, including mono to mono, are caught by the first branch.
void map_channels(const float* in, int in_channels, float* out, int out_channels,
                  std::size_t frames) {
  const auto in_ch = static_cast<std::size_t>(in_channels);
  const auto out_ch = static_cast<std::size_t>(out_channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* src = in + f * in_ch;
    float* dst = out + f * out_ch;
    if (in_ch == out_ch) {
      std::copy(src, src + in_ch, dst);
    } else if (in_ch == 1) {
      // Clearing everything first leaves mono into a single output channel, or into more than two,
      // correct: only the first one or two get the sample.
      std::fill(dst, dst + out_ch, 0.0F);
      std::fill(dst, dst + std::min<std::size_t>(out_ch, 2), src[0]);
    } else if (out_ch == 1) {
      float sum = 0.0F;
      for (std::size_t c = 0; c < in_ch; ++c) sum += src[c];
      dst[0] = sum / static_cast<float>(in_ch);
    } else {
      const std::size_t kept = std::min(in_ch, out_ch);
      std::copy(src, src + kept, dst);
      std::fill(dst + kept, dst + out_ch, 0.0F);
    }
  }
}

Sound::Sound(std::unique_ptr<Decoder> decoder, StreamShape shape)
    : decoder_(std::move(decoder)),
      shape_(shape),
      decoded_(kBlockFrames * static_cast<std::size_t>(decoder_->channels())),
      mapped_(kBlockFrames * static_cast<std::size_t>(shape.channels)) {}

Sound::~Sound() = default;

base::Expected<std::unique_ptr<Sound>> Sound::create(std::unique_ptr<Decoder> decoder,
                                                     StreamShape shape) {
  const int rate = decoder->sample_rate();
  std::unique_ptr<Sound> sound(new Sound(std::move(decoder), shape));
  // Equal rates need no converter, and `render` then reads straight through `pull_mapped`.
  if (rate == shape.sample_rate) return sound;

  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  auto resampler = std::make_unique<Resampler>();
  resampler->soxr = soxr_create(rate, shape.sample_rate, static_cast<unsigned>(shape.channels),
                                &error, &io, &quality, &runtime);
  if (error == nullptr) {
    // The `Sound` is handed in as the input function's state. Its address stays fixed, because
    // only the owning pointer moves when `sound` is returned.
    error = soxr_set_input_fn(resampler->soxr, &ResamplerAccess::supply, sound.get(), kBlockFrames);
  }
  if (error != nullptr)
    return tl::unexpected(std::string("cannot convert the sample rate: ") + error);
  sound->resampler_ = std::move(resampler);
  return sound;
}

// `ended_` stays set once the decoder returns 0, so later calls return 0 without reading.
// `decoded_frames_` counts frames at the decoder's rate, which `seconds_decoded` divides by.
std::size_t Sound::pull_mapped(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (!ended_ && done < frames) {
    const std::size_t want = std::min(frames - done, kBlockFrames);
    const std::size_t got = decoder_->read(decoded_.data(), want);
    if (got == 0) {
      ended_ = true;
      break;
    }
    map_channels(decoded_.data(), decoder_->channels(),
                 out + done * static_cast<std::size_t>(shape_.channels), shape_.channels, got);
    done += got;
    decoded_frames_ += got;
  }
  return done;
}

std::size_t Sound::render(float* out, std::size_t frames) {
  if (!resampler_) return pull_mapped(out, frames);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t got = soxr_output(
        resampler_->soxr, out + done * static_cast<std::size_t>(shape_.channels), frames - done);
    // 0 comes only after the input function reported its end and the converter's remaining samples
    // were drained.
    if (got == 0) break;  // the song and the converter's tail are both out
    done += got;
  }
  return done;
}

}  // namespace cuelark::audio
