// The decoders and the conversion to the stream's shape, driven directly: which contents are
// recognised, that every song decodes to its real end, and that conversion keeps the length,
// the pitch and the level.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "audio/buffered_reader.h"
#include "audio/decoder.h"
#include "audio/sound.h"
#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::audio {
namespace {

using cuelark::testing::Samples;
using cuelark::testing::TempDir;

// Opens the file through a BufferedReader, then hands the reader to open_decoder. An open failure
// is returned unchanged, so the tests see file errors and format refusals through the same error
// string.
DecoderResult open(const std::filesystem::path& path) {
  auto reader = BufferedReader::open(path);
  if (!reader) return tl::unexpected(reader.error());
  return open_decoder(std::move(*reader));
}

// Reads the whole song 999 frames at a time into one interleaved buffer in the decoder's own
// shape. 999 divides neither 1024 nor 1152, so most reads end part-way through a decoder frame.
Samples decode_all(Decoder& decoder) {
  Samples out{decoder.channels(), decoder.sample_rate(), {}};
  std::vector<float> block(999 * static_cast<std::size_t>(decoder.channels()));
  // Only a read that returns zero ends the loop; a short read is kept and reading goes on.
  while (const std::size_t got = decoder.read(block.data(), 999)) {
    // Only got * channels samples are copied, because the rest of the block still holds samples
    // from an earlier read.
    out.data.insert(out.data.end(), block.begin(),
                    block.begin() + static_cast<std::ptrdiff_t>(got * decoder.channels()));
  }
  return out;
}

// Largest absolute sample of channel 0 over frames [from, to); an empty range gives 0.
double peak(const Samples& s, std::size_t from, std::size_t to) {
  double p = 0;
  for (std::size_t f = from; f < to; ++f) p = std::max(p, std::fabs(double{s.at(f, 0)}));
  return p;
}

// Frequency of channel 0 between two frames, from its rising zero crossings.
double frequency(const Samples& s, std::size_t from, std::size_t to) {
  std::size_t first = 0, last = 0, count = 0;
  // A rising crossing is a negative sample followed by one at or above zero; only the first and
  // last are kept, with the count.
  for (std::size_t f = from + 1; f < to; ++f) {
    if (s.at(f - 1, 0) < 0 && s.at(f, 0) >= 0) {
      if (count == 0) first = f;
      last = f;
      ++count;
    }
  }
  // With fewer than two crossings there is no whole period to measure, and the 0 it returns fails
  // any check near 440 Hz.
  if (count < 2) return 0;
  // There are count - 1 periods between the first and last crossing. For example, 440 Hz at 48000
  // Hz has a period of about 109.09 frames, so 87 periods span about 9491 frames, and 87 * 48000 /
  // 9491 is about 440.
  return static_cast<double>(count - 1) * s.sample_rate / static_cast<double>(last - first);
}

// Each case names its file by what it holds, not by its real format: extensible.mp3 is a WAV and
// named.wav is an MP3, so the decoder must be chosen by content.
TEST(AudioDecoderTest, RecognisesWavAndMp3ByContentAndDecodesToTheEnd) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    int channels;
    int rate;
    double seconds;    // how long the song is
    // Only the upper bound uses this; a decoded song may never be more than a millisecond shorter
    // than it was written.
    double tolerance;  // seconds: MP3 frames and encoder delay add a little
  };
  const Case cases[] = {
      {"pcm16.wav", [](auto& p) { testing::write_wav16(p, testing::tone(0.5, 440, 44100, 1)); }, 1,
       44100, 0.5, 0},
      {"u8.wav",
       [](auto& p) {
         testing::write_sound_file(p, testing::tone(0.5, 440, 22050, 2),
                                   SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
       },
       2, 22050, 0.5, 0},
      {"float.wav", [](auto& p) { testing::write_wav_float(p, testing::tone(0.5)); }, 2, 48000, 0.5,
       0},
      // Its sample data holds byte patterns that an MPEG decoder takes for frames.
      {"extensible-24bit-6ch.mp3",
       [](auto& p) {
         testing::write_sound_file(p, testing::tone(0.5, 440, 48000, 6),
                                   SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
       },
       6, 48000, 0.5, 0},
      {"cbr.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(1.0, 440, 44100), {"-b", "128"});
       },
       2, 44100, 1.0, 0.03},
      {"id3v2.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(1.0, 440, 44100), {"--id3v2-only", "--tt", "Tone"});
       },
       2, 44100, 1.0, 0.03},
      {"big-picture.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(1.0, 440, 44100), {"-b", "128"});
         testing::prepend(p, testing::id3v2_tag(1 << 20));
       },
       2, 44100, 1.0, 0.03},
      {"padded-tag.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(1.0, 440, 44100), {"-b", "128"});
         testing::prepend(p, testing::id3v2_tag(500) + std::string(300, '\0'));
       },
       2, 44100, 1.0, 0.03},
      // No Xing header: the first, noisy frames make any length estimate far too short.
      {"vbr-no-xing.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::noise_then_tone(0.3, 2.7), {"-V", "2", "-t"});
       },
       2, 44100, 3.0, 0.06},
      // Two songs joined end to end, the second at half the rate and in mono: the decoder keeps
      // the first one's shape and plays the second at its own pitch instead of stopping there.
      {"joined.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(1.0, 440, 44100), {"--resample", "22.05", "-m", "m"});
         const auto first = p.parent_path() / "first.mp3";
         testing::write_mp3(first, testing::tone(1.0, 440, 44100), {"-b", "128"});
         testing::prepend(p, testing::read_file(first));
       },
       2, 44100, 2.0, 0.12},
      {"named.wav",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(1.0, 440, 44100), {"-b", "128"});
       },
       2, 44100, 1.0, 0.03},
  };
  // Every case writes into the same folder under its own name, so no case reads another's file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    c.write(path);
    auto decoder = open(path);
    ASSERT_TRUE(decoder) << decoder.error();
    EXPECT_EQ((*decoder)->channels(), c.channels);
    EXPECT_EQ((*decoder)->sample_rate(), c.rate);
    const Samples s = decode_all(**decoder);
    // The decoded length in seconds, at the rate the decoder reports.
    const double seconds = static_cast<double>(s.frames()) / c.rate;
    EXPECT_GE(seconds, c.seconds - 0.001);
    EXPECT_LE(seconds, c.seconds + c.tolerance + 0.001);
    // The last stretch is still the tone, at its pitch.
    const auto end = s.frames() - static_cast<std::size_t>(c.tolerance * c.rate) - 100;
    EXPECT_NEAR(frequency(s, end - c.rate / 5, end), 440.0, 4.0);
    // The tone's level must be kept to within 0.03, so a decoder that scaled its samples would
    // fail here.
    EXPECT_NEAR(peak(s, end - c.rate / 5, end), 0.5, 0.03);
  }
}

// Float samples need no conversion, so every decoded value must equal the written one exactly, not
// just come close.
TEST(AudioDecoderTest, FloatWavDecodesToTheExactSamples) {
  TempDir dir;
  const Samples ramp = testing::ramp(3000);
  testing::write_wav_float(dir / "ramp.wav", ramp);
  auto decoder = open(dir / "ramp.wav");
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decode_all(**decoder).data, ramp.data);
}

// Each case gives the start of the error text it must produce; the check below compares only that
// prefix.
TEST(AudioDecoderTest, RefusesEverythingButPlainWavAndLayerThree) {
  TempDir dir;
  const Samples t = testing::tone(0.2, 440, 44100);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    const char* error;
  };
  const Case cases[] = {
      {"notes.mp3", [](auto& p) { testing::write_file(p, "just some text, not audio\n"); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"empty.wav", [](auto& p) { testing::write_file(p, ""); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"adpcm.wav",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM); },
       "WAV data in IMA ADPCM is not supported"},
      {"alaw.wav",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_WAV | SF_FORMAT_ALAW); },
       "WAV data in A-Law is not supported"},
      {"flac.wav",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_FLAC | SF_FORMAT_PCM_16); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"ogg.mp3",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_OGG | SF_FORMAT_VORBIS); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"aiff.wav",
       [&](auto& p) { testing::write_sound_file(p, t, SF_FORMAT_AIFF | SF_FORMAT_PCM_16); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"layer1.mp3", [](auto& p) { testing::write_mpeg_frames(p, 1); },
       "MPEG audio layer I is not supported, only layer III (MP3)"},
      {"layer2.mp3", [](auto& p) { testing::write_mpeg_frames(p, 2); },
       "MPEG audio layer II is not supported, only layer III (MP3)"},
      {"tag-then-text.mp3",
       [](auto& p) { testing::write_file(p, testing::id3v2_tag(100) + "text after the tag"); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"riff-not-wave.wav",
       [](auto& p) { testing::write_file(p, std::string("RIFF\x10\0\0\0AVI LIST", 16)); },
       "unrecognised format: the content is neither WAV nor MP3"},
      {"cut-header.wav",
       [](auto& p) { testing::write_file(p, std::string("RIFF\x24\0\0\0WAVEfmt ", 16)); },
       "the file is cut short inside its WAV header"},
      // Whole, but its format chunk describes no sound.
      {"empty-fmt.wav",
       [](auto& p) {
         // A complete RIFF/WAVE header whose format chunk is sixteen zero bytes. Only the "damaged
         // WAV: " prefix is fixed, so any detail after it is accepted.
         testing::write_file(
             p, std::string("RIFF\x1c\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(16, '\0'));
       },
       "damaged WAV: "},
      // No chunk where the sound data should start: the walk stops there, as libsndfile's does.
      {"unfilled.wav", [](auto& p) { testing::write_unfilled_wav(p, 1 << 20); },
       "damaged WAV: empty space where its sound data should start"},
      {"garbage-after-fmt.wav",
       [](auto& p) {
         // A 36-byte unfilled WAV, followed by a chunk of filler bytes where the sound data would
         // begin.
         testing::write_unfilled_wav(p, 36);
         testing::write_file(
             p, testing::read_file(p) + "\x01\x02\x03\x04\x10\0\0\0" + std::string(16, 'x'));
       },
       "damaged WAV: unreadable bytes where its sound data should start"},
      // Cut short in a copy: the reasons say so, not the library's "Error reading the stream".
      {"cut-in-tag.mp3",
       [&](auto& p) {
         testing::write_mp3(p, t, {"-b", "128"});
         testing::prepend(p, testing::id3v2_tag(5000));
         // Cut to 3000 bytes, which ends inside the 5000-byte tag put in front.
         std::filesystem::resize_file(p, 3000);
       },
       "the file is cut short inside its ID3v2 tag"},
      {"tag-only.mp3", [](auto& p) { testing::write_file(p, testing::id3v2_tag(100)); },
       "the file is cut short before its first MP3 frame"},
      {"cut-in-first-frame.mp3",
       [&](auto& p) {
         testing::write_mp3(p, t, {"-b", "128"});
         // 200 bytes of a 128 kbit/s file, which ends before its first whole frame.
         std::filesystem::resize_file(p, 200);
       },
       "the file is cut short before its first MP3 frame"},
      // Past the encoder's info frame, inside the first frame that holds sound.
      {"cut-in-second-frame.mp3",
       [&](auto& p) {
         testing::write_mp3(p, t, {"-b", "128"});
         // At 600 bytes the cut lies past the encoder's info frame, yet the reason given is still
         // the one for a missing first frame.
         std::filesystem::resize_file(p, 600);
       },
       "the file is cut short before its first MP3 frame"},
      {"damaged.mp3", [](auto& p) { testing::write_damaged_mp3(p); },
       "damaged MP3: no frame in it can be played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(dir / c.name);
    auto decoder = open(dir / c.name);
    // The open must fail; a decoder that opened would leave decoder.error() below unusable.
    ASSERT_FALSE(decoder);
    // Compares only as many characters as the expected text has, so an expected text ending in ":
    // " accepts whatever detail follows.
    EXPECT_EQ(decoder.error().substr(0, std::string(c.error).size()), c.error) << decoder.error();
  }
}

TEST(AudioDecoderTest, AReleasedDecoderClosesItsFile) {
  TempDir dir;
  testing::write_wav16(dir / "a.wav", testing::tone(0.1));
  // Counted before the open, so anything else this process holds open does not affect the
  // comparison.
  const std::size_t before = testing::open_descriptor_count();
  {
    // The decoder lives only inside this block, so its release at the closing brace must close the
    // file.
    auto decoder = open(dir / "a.wav");
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(testing::is_open_by_this_process(dir / "a.wav"));
  }
  // The descriptor count must be back to where it was before the open.
  EXPECT_EQ(testing::open_descriptor_count(), before);
}

TEST(SoundTest, ConvertsRateAndChannelsKeepingLengthPitchAndLevel) {
  TempDir dir;
  struct Case {
    int rate;
    int channels;
    StreamShape stream;
  };
  // Covers a rise from 44.1 to 48 kHz with mono to stereo, a fall from 48 to 44.1 kHz, stereo to
  // mono at a higher rate, and six channels down to two at the same rate.
  const Case cases[] = {{44100, 1, {2, 48000}},
                        {48000, 2, {2, 44100}},
                        {22050, 2, {1, 48000}},
                        {48000, 6, {2, 48000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    const auto path = dir / "song.wav";
    testing::write_wav_float(path, testing::tone(0.5, 440, c.rate, c.channels));
    auto decoder = open(path);
    ASSERT_TRUE(decoder);
    auto sound = Sound::create(std::move(*decoder), c.stream);
    ASSERT_TRUE(sound) << sound.error();
    Samples out{c.stream.channels, c.stream.sample_rate, {}};
    std::vector<float> block(512 * static_cast<std::size_t>(c.stream.channels));
    // Renders 512 frames at a time in the stream's shape until render returns zero.
    while (const std::size_t got = (*sound)->render(block.data(), 512)) {
      out.data.insert(out.data.end(), block.begin(),
                      block.begin() + static_cast<std::ptrdiff_t>(got * c.stream.channels));
      // A short block is taken as the end, so a following zero-length call is not needed.
      if (got < 512) break;
    }
    // Every sample of the song comes out, the last milliseconds included.
    EXPECT_NEAR(static_cast<double>(out.frames()), 0.5 * c.stream.sample_rate, 2.0);
    const std::size_t end = out.frames();
    // 20 ms in stream frames: 960 at 48 kHz and 882 at 44.1 kHz.
    const auto tail = static_cast<std::size_t>(c.stream.sample_rate / 50);  // the last 20 ms
    // The level must still be 0.5 in the last 20 ms, so the song's last samples come out neither
    // cut nor faded.
    EXPECT_NEAR(peak(out, end - tail, end), 0.5, 0.02);
    // Pitch is measured from a quarter of the way in up to the tail; a wrong rate ratio would move
    // it off 440 Hz by more than 1 Hz.
    EXPECT_NEAR(frequency(out, end / 4, end - tail), 440.0, 1.0);
    // At most two channels are checked: each must equal channel 0 at the middle frame. With a mono
    // stream this compares channel 0 only with itself.
    for (int ch = 0; ch < std::min(c.stream.channels, 2); ++ch) {
      EXPECT_NEAR(out.at(end / 2, ch), out.at(end / 2, 0), 1e-6);
    }
  }
}

}  // namespace
}  // namespace cuelark::audio
