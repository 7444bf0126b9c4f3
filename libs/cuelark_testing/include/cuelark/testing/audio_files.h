#pragma once
// Audio files made on the spot for the audio tests and benchmarks: tones and ramps written as
// WAV by libsndfile and as MP3 by the `lame` command, hand-made MPEG layer I/II frames and
// ID3v2 tags, readers for what SDL's disk driver wrote, and the waits and descriptor counts
// of tests that play them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace cuelark::testing {

// Interleaved float samples with their shape.
struct Samples {
  int channels = 2;
  int sample_rate = 48000;
  std::vector<float> data;

  std::size_t frames() const { return data.size() / static_cast<std::size_t>(channels); }
  float at(std::size_t frame, int channel) const {
    return data[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
  }
};

// A sine in every channel.
Samples tone(double seconds, double frequency = 440.0, int sample_rate = 48000, int channels = 2,
             double amplitude = 0.5);
// Left rises from 0.1 to 0.9, right is its negative: every frame differs and none is silent,
// so the disk output shows exactly which frames played and in what order.
Samples ramp(std::size_t frames, int sample_rate = 48000);
// Loud white noise, then a sine: a VBR encoder spends many bits on the first part.
Samples noise_then_tone(double noise_seconds, double tone_seconds, int sample_rate = 44100);

// Writes the samples with libsndfile in the given SF_FORMAT_* combination.
void write_sound_file(const std::filesystem::path& path, const Samples& samples, int sf_format);
void write_wav16(const std::filesystem::path& path, const Samples& samples);
void write_wav_float(const std::filesystem::path& path, const Samples& samples);

// Encodes with `lame` (extra arguments such as "-V", "2", "-t" or "--id3v2-only").
void write_mp3(const std::filesystem::path& path, const Samples& samples,
               const std::vector<std::string>& lame_arguments);

// An ID3v2.3 tag with a title and a picture of `picture_bytes` bytes.
std::string id3v2_tag(std::size_t picture_bytes);
// Puts `prefix` in front of the file's content.
void prepend(const std::filesystem::path& path, const std::string& prefix);

// A few silent MPEG-1 frames of layer 1 or 2, which libmpg123 would decode.
void write_mpeg_frames(const std::filesystem::path& path, int layer);
// An MP3 frame header, then 20000 bytes that follow no frame: a damaged MP3 that libmpg123
// searches to its end without finding a frame to play.
void write_damaged_mp3(const std::filesystem::path& path);

// A recording set aside and never filled: a RIFF header that promises 4 GiB, a 16-bit stereo
// `fmt ` chunk, then zeros up to `size` bytes, which the file system keeps as a hole.
void write_unfilled_wav(const std::filesystem::path& path, std::uintmax_t size);

// An MP3 damaged in its middle: `before` and `after` encoded apart (with no Xing header, so
// neither part's length limits the other), with `garbage_bytes` of bytes that follow no frame
// between them, as a copy with a bad stretch leaves a file: random bytes, or zeros as a hole
// in a file reads.
enum class Damage { Random, Zeros };
void write_mp3_damaged_in_the_middle(const std::filesystem::path& path, const Samples& before,
                                     std::size_t garbage_bytes, const Samples& after,
                                     Damage damage = Damage::Random);
// Cuts the file down to `fraction` of its size, as a copy stopped part of the way.
void cut_file(const std::filesystem::path& path, double fraction);

// What SDL's disk driver wrote: float frames in the stream's shape.
Samples read_disk_output(const std::filesystem::path& path, int channels = 2,
                         int sample_rate = 48000);

// Waits for something the audio thread does in its own time (a song running out, a released
// engine letting go); the minute's limit only keeps a broken build from hanging.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The program's open file descriptors, and whether one of them is the file.
std::size_t open_descriptor_count();
bool is_open_by_this_process(const std::filesystem::path& path);
// Bytes this process has taken from files by read(2), pread(2) and their kin, on every thread,
// as the kernel counts them ("rchar" in /proc/self/io).
std::uint64_t bytes_read_by_this_process();

}  // namespace cuelark::testing
