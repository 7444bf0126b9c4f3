/*
 * Builds the audio fixtures declared in the header. Samples are made in memory and written through
 * libsndfile. An MP3 is made by writing a 16-bit WAV beside the target and running `lame` on it as
 * a child process. Hand-made MPEG frames, ID3v2 tags and damaged files are put together as byte
 * strings and written whole with write_file. Noise, picture and garbage bytes come from linear
 * congruential generators with fixed seeds, so every run writes the same files. The /proc readers
 * serve tests that check what the process holds open and how much it has read.
 */
#include "cuelark/testing/audio_files.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include "cuelark/testing/temp_dir.h"

// Passed to posix_spawnp, so `lame` gets the test's own environment, PATH included.
extern char** environ;

namespace cuelark::testing {

Samples tone(double seconds, double frequency, int sample_rate, int channels, double amplitude) {
  Samples s{channels, sample_rate, {}};
  // Rounded to whole frames: 0.5 s at 48000 Hz gives 24000 frames, each channel holding the same
  // value.
  const auto frames = static_cast<std::size_t>(std::lround(seconds * sample_rate));
  s.data.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * frequency *
                                          static_cast<double>(i) / sample_rate);
    for (int c = 0; c < channels; ++c) s.data.push_back(static_cast<float>(v));
  }
  return s;
}

Samples ramp(std::size_t frames, int sample_rate) {
  Samples s{2, sample_rate, {}};
  for (std::size_t i = 0; i < frames; ++i) {
    // The last frame reaches 0.1 + 0.8 * (frames - 1) / frames, just short of 0.9; zero frames
    // gives empty data.
    const auto v =
        static_cast<float>(0.1 + 0.8 * static_cast<double>(i) / static_cast<double>(frames));
    s.data.push_back(v);
    s.data.push_back(-v);
  }
  return s;
}

Samples noise_then_tone(double noise_seconds, double tone_seconds, int sample_rate) {
  // The whole length starts as a tone, and the noise part then overwrites it; noise_frames is
  // truncated, not rounded.
  Samples s = tone(noise_seconds + tone_seconds, 440.0, sample_rate, 2);
  const auto noise_frames = static_cast<std::size_t>(noise_seconds * sample_rate);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < noise_frames * 2; ++i) {
    state = state * 1664525U + 1013904223U;
    // state / (2^32 - 1) lies in [0, 1], so the noise spans -0.8 to 0.8 in both channels alike,
    // since the loop covers two values per frame.
    s.data[i] = static_cast<float>(static_cast<double>(state) / 4294967295.0 * 1.6 - 0.8);
  }
  return s;
}

void write_sound_file(const std::filesystem::path& path, const Samples& samples, int sf_format) {
  SF_INFO info{};
  info.channels = samples.channels;
  info.samplerate = samples.sample_rate;
  info.format = sf_format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // With a null handle, sf_strerror reports why the last sf_open failed.
  if (file == nullptr) throw std::runtime_error("sf_open: " + std::string(sf_strerror(nullptr)));
  sf_writef_float(file, samples.data.data(), static_cast<sf_count_t>(samples.frames()));
  sf_close(file);
}

void write_wav16(const std::filesystem::path& path, const Samples& samples) {
  write_sound_file(path, samples, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

void write_wav_float(const std::filesystem::path& path, const Samples& samples) {
  write_sound_file(path, samples, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

namespace {

void run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH; a nonzero result means the program never started.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal, or any exit code other than 0, counts as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed");
  }
}

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void put_u32_be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

void write_mp3(const std::filesystem::path& path, const Samples& samples,
               const std::vector<std::string>& lame_arguments) {
  // The temporary WAV is removed only after `lame` succeeds; when run throws, it stays next to the
  // output.
  const auto wav = path.string() + ".source.wav";
  write_wav16(wav, samples);
  std::vector<std::string> command{"lame", "--quiet"};
  command.insert(command.end(), lame_arguments.begin(), lame_arguments.end());
  command.push_back(wav);
  command.push_back(path.string());
  run(command);
  std::filesystem::remove(wav);
}

std::string id3v2_tag(std::size_t picture_bytes) {
  std::string frames;
  // The leading zero byte is the text encoding byte that opens an ID3v2 text frame body.
  const std::string title = std::string(1, '\0') + "Fixture";
  frames += "TIT2";
  put_u32_be(frames, static_cast<std::uint32_t>(title.size()));
  // Each ID3v2.3 frame is a four-letter id, a 32-bit big-endian body size, two zero flag bytes,
  // then the body.
  frames += std::string(2, '\0') + title;
  std::string picture = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                        std::string(1, '\0') + "\xFF\xD8\xFF\xE0";
  std::uint32_t state = 7;
  // The picture is padded with pseudo-random bytes up to picture_bytes; a smaller request leaves
  // the fixed head longer than asked.
  while (picture.size() < picture_bytes) {
    state = state * 1664525U + 1013904223U;
    picture.push_back(static_cast<char>(state >> 24));  // sync-like bytes included on purpose
  }
  frames += "APIC";
  put_u32_be(frames, static_cast<std::uint32_t>(picture.size()));
  frames += std::string(2, '\0') + picture;

  std::string tag = "ID3";
  tag += std::string("\x03\x00\x00", 3);
  const auto size = static_cast<std::uint32_t>(frames.size());
  // The tag size is synchsafe, seven bits per byte with the high bit clear, and leaves out the
  // 10-byte header: 200 bytes of frames give 00 00 01 48.
  for (int shift = 21; shift >= 0; shift -= 7)
    tag.push_back(static_cast<char>((size >> shift) & 0x7F));
  return tag + frames;
}

void prepend(const std::filesystem::path& path, const std::string& prefix) {
  const std::string content = read_file(path);
  write_file(path, prefix + content);
}

void write_damaged_mp3(const std::filesystem::path& path) {
  std::string content = "\xFF\xFB\x90\x64";
  // Pseudo-random bytes fill the file up to 20000 bytes in all, the header included.
  for (std::uint32_t x = 1; content.size() < 20000;) {
    x = x * 1103515245U + 12345U;
    content.push_back(static_cast<char>(x >> 16));
  }
  write_file(path, content);
}

void write_mp3_damaged_in_the_middle(const std::filesystem::path& path, const Samples& before,
                                     std::size_t garbage_bytes, const Samples& after,
                                     Damage damage) {
  const auto second = path.string() + ".after.mp3";
  // "-t" keeps `lame` from writing a Xing header, so neither part states a length for the other.
  write_mp3(path, before, {"-t"});
  write_mp3(second, after, {"-t"});
  std::string content = read_file(path);
  // Zero garbage_bytes leaves the two encoded parts directly against each other.
  for (std::uint32_t x = 3; garbage_bytes > 0; --garbage_bytes) {
    x = x * 1103515245U + 12345U;
    content.push_back(damage == Damage::Zeros ? '\0' : static_cast<char>(x >> 16));
  }
  content += read_file(second);
  std::filesystem::remove(second);
  write_file(path, content);
}

void cut_file(const std::filesystem::path& path, double fraction) {
  const auto size = std::filesystem::file_size(path);
  // Truncates toward zero: 1000 bytes at 0.25 keep 250.
  std::filesystem::resize_file(path,
                               static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
}

void write_mpeg_frames(const std::filesystem::path& path, int layer) {
  // MPEG-1, no CRC, 128 kbit/s, 44100 Hz; an all-zero body allocates no bits: silence.
  const int layer_bits = layer == 1 ? 0x3 : 0x2;
  const int bitrate_index = layer == 1 ? 0x4 : 0x8;
  // The low bit of the second byte is the protection bit, set here for no CRC; the third byte
  // carries the bitrate index, sample rate index 0 (44100 Hz) and no padding.
  const char header[4] = {'\xFF', static_cast<char>(0xF8 | (layer_bits << 1) | 0x1),
                          static_cast<char>(bitrate_index << 4), '\x00'};
  const std::size_t size = layer == 1 ? (12 * 128000 / 44100) * 4 : 144 * 128000 / 44100;
  std::string frame(header, 4);
  frame.resize(size, '\0');
  std::string content;
  for (int i = 0; i < 40; ++i) content += frame;
  write_file(path, content);
}

void write_unfilled_wav(const std::filesystem::path& path, std::uintmax_t size) {
  std::string header("RIFF\xFF\xFF\xFF\xFFWAVEfmt \x10\0\0\0", 20);
  // PCM, 2 channels, 44100 Hz, 176400 bytes/s, 4 bytes a frame, 16 bits.
  header += std::string("\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 16);
  write_file(path, header);
  // Grows the file with zeros past the header; a size below the header's 36 bytes cuts the header
  // short instead.
  std::filesystem::resize_file(path, size);
}

Samples read_disk_output(const std::filesystem::path& path, int channels, int sample_rate) {
  Samples s{channels, sample_rate, {}};
  std::ifstream in(path, std::ios::binary);
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(channels);
  // Only whole frames are read, so a trailing partial frame is dropped; the samples are taken as
  // raw native floats.
  const std::size_t frames = std::filesystem::file_size(path) / frame_bytes;
  s.data.resize(frames * static_cast<std::size_t>(channels));
  in.read(reinterpret_cast<char*>(s.data.data()),
          static_cast<std::streamsize>(frames * frame_bytes));
  // A short read shrinks the data to what arrived, and the next line trims that to whole frames
  // again.
  s.data.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
  s.data.resize(s.frames() * static_cast<std::size_t>(channels));
  return s;
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  // The iterator holds /proc/self/fd open itself, so its own descriptor is part of the count.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

bool is_open_by_this_process(const std::filesystem::path& path) {
  std::error_code ec;
  // Canonical form so that a relative or linked path matches the absolute targets of /proc's
  // links.
  const auto wanted = std::filesystem::weakly_canonical(path, ec);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target == wanted) return true;
  }
  return false;
}

std::uint64_t bytes_read_by_this_process() {
  std::ifstream in("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // The file is read as "key: value" pairs, so the key carries the colon.
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  throw std::runtime_error("no rchar in /proc/self/io");
}

}  // namespace cuelark::testing
