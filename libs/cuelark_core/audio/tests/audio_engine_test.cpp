// The engine with its real audio thread, playing through SDL's disk driver: the file it writes
// holds every sample handed to the device, so the tests read back exactly what was heard.
// Longer than our files usually are, on purpose: one fixture (the disk device, its output file
// and the reading of what sounded) drives every case, and splitting the cases would only carry
// that fixture into a second file.

#include "cuelark/core/audio/audio_engine.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "audio/output.h"
#include "audio/output_tap.h"
#include "audio/sound_feed.h"
#include "audio/tests/ended_audio_thread.h"
#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/held_reads_fs.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark {
namespace {

using testing::eventually;
using testing::Samples;
using testing::ScopedEnv;
using testing::TempDir;
using Command = AudioCommand;

constexpr std::size_t kPeriod = audio::OutputStream::kPeriodFrames;
constexpr std::size_t kSecond = 48000;  // the disk device takes the stream's default shape

std::string error_of(const Result<void>& result) {
  return result ? "(success)" : result.error().display_text();
}

// A stretch of the ramp as it came out of the device.
struct Piece {
  std::size_t start = 0;  // frame in the output
  std::vector<float> left;
  std::vector<float> right;
};

// Splits the output where it falls silent and where the ramp starts again.
std::vector<Piece> pieces(const Samples& out) {
  std::vector<Piece> found;
  bool open = false;
  for (std::size_t f = 0; f < out.frames(); ++f) {
    const float l = out.at(f, 0);
    if (l == 0.0F) {
      open = false;
      continue;
    }
    if (!open || l < found.back().left.back()) found.push_back({f, {}, {}});
    open = true;
    found.back().left.push_back(l);
    found.back().right.push_back(out.at(f, 1));
  }
  return found;
}

// The piece is the ramp's first frames, unchanged: played from the start, nothing skipped.
void expect_ramp_start(const Piece& piece, const Samples& ramp, std::size_t length) {
  ASSERT_EQ(piece.left.size(), length);
  for (std::size_t f = 0; f < length; ++f) {
    ASSERT_EQ(piece.left[f], ramp.at(f, 0)) << "frame " << f;
    ASSERT_EQ(piece.right[f], ramp.at(f, 1)) << "frame " << f;
  }
}

class AudioEngineTest : public ::testing::Test {
 protected:
  ~AudioEngineTest() override {
    // A released engine's thread closes the device and lets go of the back-end by itself. Wait
    // for it before the folder goes, and before the next test: while any thread still holds
    // the back-end, the next engine would play through this test's driver.
    EXPECT_TRUE(eventually([] { return !audio::output_backend_held(); }));
    EXPECT_FALSE(testing::is_open_by_this_process(output_));
  }

  Samples output() const { return testing::read_disk_output(output_); }
  // Frames with sound so far; reads only what the device wrote since the last call.
  std::size_t sounded() {
    std::ifstream in(output_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(scanned_frames_ * 2 * sizeof(float)));
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
      if (frame[0] != 0.0F) {
        ++sounded_;
        last_sounding_ = scanned_frames_;
      }
      ++scanned_frames_;
    }
    return sounded_;
  }
  // Silent frames written since the last one with sound, once something has sounded.
  std::size_t silence_since_sound() {
    return sounded() > 0 ? scanned_frames_ - 1 - last_sounding_ : 0;
  }
  // Lets the device take a few more periods.
  void let_periods_pass(std::size_t periods) {
    const auto frames = [&] { return std::filesystem::file_size(output_) / (2 * sizeof(float)); };
    const std::size_t from = frames();
    ASSERT_TRUE(eventually([&] { return frames() >= from + periods * kPeriod; }));
  }
  // Until the song has ended and the device has written out its last periods.
  void wait_until_ended(AudioEngine& engine) {
    ASSERT_TRUE(eventually([&] { return engine.is_playing() == Result<bool>(false); }));
    let_periods_pass(3);
  }
  std::filesystem::path song(const Samples& samples, const char* name) {
    testing::write_wav_float(dir_ / name, samples);
    return dir_ / name;
  }

  TempDir dir_;
  std::filesystem::path output_ = dir_ / "output.raw";
  ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv file_{"SDL_DISKAUDIOFILE", output_.string()};
  std::size_t scanned_frames_ = 0;
  std::size_t sounded_ = 0;
  std::size_t last_sounding_ = 0;
};

TEST_F(AudioEngineTest, AnswersWithoutALoadedSong) {
  auto engine = AudioEngine::create();
  const auto missing = (dir_ / "missing.wav").string();
  testing::write_file(dir_ / "notes.mp3", "not audio\n");
  testing::write_file(dir_ / "cut.mp3", testing::id3v2_tag(1000).substr(0, 500));
  struct Case {
    Command command;
    const char* display;
  };
  const Case cases[] = {
      {{Command::Pause{}}, "(success)"},
      {{Command::Stop{}}, "(success)"},
      {{Command::Play{}}, "Audio: Audio: No track loaded yet"},
      {{Command::TogglePause{}}, "Audio: Audio: No track loaded yet"},
      {{Command::IsPlaying{}}, "Audio: Unexpected audio thread reply"},
      {{Command::Load{missing}}, "Audio: IO: Cannot open file: No such file or directory"},
      {{Command::Load{dir_.path()}}, "Audio: IO: Cannot open file: Is a directory"},
      {{Command::Load{dir_ / "notes.mp3"}},
       "Audio: Audio: Cannot decode audio: unrecognised format: the content is neither WAV nor "
       "MP3"},
      {{Command::Load{dir_ / "cut.mp3"}},
       "Audio: Audio: Cannot decode audio: the file is cut short inside its ID3v2 tag"},
      // The failed loads left nothing loaded.
      {{Command::Play{}}, "Audio: Audio: No track loaded yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(error_of(engine.send(c.command)), c.display);
  }
  EXPECT_EQ(engine.is_playing(), Result<bool>(false));
}

TEST_F(AudioEngineTest, EverySongPlaysAtItsPitchToItsEnd) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    double seconds;
    double tolerance;  // MP3 frames and encoder delay
  };
  const Case cases[] = {
      // Converted from 44.1 kHz mono to the 48 kHz stereo stream.
      {"mono44.wav", [](auto& p) { testing::write_wav16(p, testing::tone(0.6, 440, 44100, 1)); },
       0.6, 0.002},
      {"float.wav", [](auto& p) { testing::write_wav_float(p, testing::tone(0.6)); }, 0.6, 0.002},
      // Content decides, not the name.
      {"extensible.mp3",
       [](auto& p) {
         testing::write_sound_file(p, testing::tone(0.6, 440, 48000, 6),
                                   SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
       },
       0.6, 0.002},
      {"id3v2.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(0.6, 440, 44100), {"--id3v2-only", "--tt", "Tone"});
       },
       0.6, 0.03},
      {"vbr-no-xing.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::noise_then_tone(0.2, 1.3), {"-V", "2", "-t"});
       },
       1.5, 0.06},
  };
  auto engine = AudioEngine::create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / c.name;
    c.write(path);
    ASSERT_TRUE(engine.send({Command::Load{path}}));
    const std::size_t from = std::filesystem::file_size(output_) / (2 * sizeof(float));
    ASSERT_TRUE(engine.send({Command::Play{}}));
    wait_until_ended(engine);
    const Samples out = output();
    std::size_t first = 0, last = 0;
    for (std::size_t f = from; f < out.frames(); ++f) {
      if (std::abs(out.at(f, 0)) > 0.02F) {
        if (first == 0) first = f;
        last = f;
      }
    }
    const double seconds = static_cast<double>(last - first + 1) / kSecond;
    EXPECT_NEAR(seconds, c.seconds, c.tolerance + 0.002);
    // The last 200 ms are the tone at its pitch and level, in both channels.
    std::size_t crossings = 0, first_crossing = 0, last_crossing = 0;
    float level = 0;
    for (std::size_t f = last - kSecond / 5; f < last - 200; ++f) {
      level = std::max(level, std::abs(out.at(f, 0)));
      EXPECT_EQ(out.at(f, 0), out.at(f, 1));
      if (out.at(f - 1, 0) < 0 && out.at(f, 0) >= 0) {
        if (crossings++ == 0) first_crossing = f;
        last_crossing = f;
      }
    }
    const double hz = static_cast<double>(crossings - 1) * kSecond /
                      static_cast<double>(last_crossing - first_crossing);
    EXPECT_NEAR(hz, 440.0, 2.0);
    EXPECT_NEAR(level, 0.5, 0.03);
  }
}

TEST_F(AudioEngineTest, PauseSilencesAndToggleResumesWhereItStopped) {
  const Samples ramp = testing::ramp(kSecond);
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{song(ramp, "ramp.wav")}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() >= kSecond / 10; }));
  ASSERT_TRUE(engine.send({Command::Pause{}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(false));
  let_periods_pass(8);
  ASSERT_TRUE(engine.send({Command::Pause{}}));  // pausing again changes nothing
  ASSERT_TRUE(engine.send({Command::TogglePause{}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(true));
  wait_until_ended(engine);

  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 2U);
  EXPECT_GE(found[1].start - (found[0].start + found[0].left.size()), 4 * kPeriod);
  Piece joined = found[0];
  joined.left.insert(joined.left.end(), found[1].left.begin(), found[1].left.end());
  joined.right.insert(joined.right.end(), found[1].right.begin(), found[1].right.end());
  expect_ramp_start(joined, ramp, ramp.frames());
}

TEST_F(AudioEngineTest, PlayStartsAgainFromTheBeginningWhetherSoundingOrPaused) {
  const Samples ramp = testing::ramp(kSecond);
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{song(ramp, "ramp.wav")}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() >= kSecond / 10; }));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() >= kSecond / 4; }));
  ASSERT_TRUE(engine.send({Command::Pause{}}));
  let_periods_pass(4);
  ASSERT_TRUE(engine.send({Command::Play{}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(true));
  wait_until_ended(engine);

  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 3U);
  for (const auto& piece : found) expect_ramp_start(piece, ramp, piece.left.size());
  EXPECT_LT(found[0].left.size(), ramp.frames());
  EXPECT_LT(found[1].left.size(), ramp.frames());
  EXPECT_EQ(found[2].left.size(), ramp.frames());
}

TEST_F(AudioEngineTest, AFailedLoadLeavesTheEarlierSongSounding) {
  const Samples ramp = testing::ramp(kSecond);
  testing::write_file(dir_ / "notes.mp3", "not audio\n");
  testing::write_file(dir_ / "cut.mp3", testing::id3v2_tag(1000).substr(0, 500));
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{song(ramp, "ramp.wav")}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() > 0; }));
  EXPECT_EQ(error_of(engine.send({Command::Load{dir_ / "missing.wav"}})),
            "Audio: IO: Cannot open file: No such file or directory");
  EXPECT_EQ(error_of(engine.send({Command::Load{dir_ / "notes.mp3"}})).substr(0, 35),
            "Audio: Audio: Cannot decode audio: ");
  EXPECT_EQ(engine.is_playing(), Result<bool>(true));
  wait_until_ended(engine);
  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 1U);
  expect_ramp_start(found[0], ramp, ramp.frames());
}

// A recorder's file set aside at 64 GB and never filled: refused from its first chunks, while the
// song before it sounds on, however much the header claims and however long the file is.
TEST_F(AudioEngineTest, AnUnfilledRecordingIsRefusedFromItsFirstBytes) {
  const Samples ramp = testing::ramp(kSecond);
  const auto unfilled = dir_ / "unfilled.wav";
  testing::write_unfilled_wav(unfilled, std::uintmax_t{64} << 30);
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{song(ramp, "ramp.wav")}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  const std::uint64_t before = testing::bytes_read_by_this_process();
  EXPECT_EQ(error_of(engine.send({Command::Load{unfilled}})),
            "Audio: Audio: Cannot decode audio: damaged WAV: empty space where its sound data "
            "should start");
  EXPECT_LT(testing::bytes_read_by_this_process() - before, std::uint64_t{1} << 20);
  EXPECT_EQ(engine.is_playing(), Result<bool>(true));
}

TEST_F(AudioEngineTest, LoadStopsTheSoundAndTheNextPlayStartsTheNewFile) {
  const Samples first = testing::ramp(kSecond);
  const Samples second = testing::ramp(kSecond / 4);
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{song(first, "first.wav")}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() >= kSecond / 10; }));
  ASSERT_TRUE(engine.send({Command::Load{song(second, "second.wav")}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(false));
  let_periods_pass(4);
  ASSERT_TRUE(engine.send({Command::Play{}}));
  wait_until_ended(engine);

  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 2U);
  expect_ramp_start(found[0], first, found[0].left.size());
  EXPECT_LT(found[0].left.size(), first.frames());
  EXPECT_GE(found[1].start - (found[0].start + found[0].left.size()), 2 * kPeriod);
  expect_ramp_start(found[1], second, second.frames());
}

TEST_F(AudioEngineTest, AnEndedSongAnswersNotPlayingAndTheToggleReplaysIt) {
  const Samples ramp = testing::ramp(kSecond / 4);
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{song(ramp, "ramp.wav")}}));
  ASSERT_TRUE(engine.send({Command::TogglePause{}}));  // Loaded: plays
  wait_until_ended(engine);

  // Paused after end: the first toggle only clears the pause, the next one plays again.
  ASSERT_TRUE(engine.send({Command::Pause{}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(false));
  ASSERT_TRUE(engine.send({Command::TogglePause{}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(false));
  let_periods_pass(4);
  EXPECT_EQ(pieces(output()).size(), 1U);
  ASSERT_TRUE(engine.send({Command::TogglePause{}}));
  EXPECT_EQ(engine.is_playing(), Result<bool>(true));
  wait_until_ended(engine);

  // Ended: the toggle plays from the start.
  ASSERT_TRUE(engine.send({Command::TogglePause{}}));
  wait_until_ended(engine);

  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 3U);
  for (const auto& piece : found) expect_ramp_start(piece, ramp, ramp.frames());
}

TEST_F(AudioEngineTest, OnlyTheSoundingSongKeepsItsFileOpenAndNothingLeaks) {
  // Longer than the output decodes ahead, so its file stays open while it sounds.
  const auto wav = song(testing::tone(15), "tone.wav");
  const auto mp3 = dir_ / "tone.mp3";
  testing::write_mp3(mp3, testing::tone(0.5, 440, 44100), {"--id3v2-only", "--tt", "T"});
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Stop{}}));  // the output is open from here on
  const std::size_t before = testing::open_descriptor_count();

  ASSERT_TRUE(engine.send({Command::Load{wav}}));
  EXPECT_FALSE(testing::is_open_by_this_process(wav));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  EXPECT_TRUE(testing::is_open_by_this_process(wav));
  ASSERT_TRUE(engine.send({Command::Pause{}}));
  EXPECT_TRUE(testing::is_open_by_this_process(wav));
  ASSERT_TRUE(engine.send({Command::Stop{}}));
  // Its decoding thread closes it, without the Stop waiting for that.
  EXPECT_TRUE(eventually([&] { return !testing::is_open_by_this_process(wav); }));

  // A song played to its end has let its file go by the next command.
  const auto short_song = song(testing::tone(0.05), "short.wav");
  ASSERT_TRUE(engine.send({Command::Load{short_song}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return engine.is_playing() == Result<bool>(false); }));
  ASSERT_TRUE(engine.send({Command::Pause{}}));
  EXPECT_FALSE(testing::is_open_by_this_process(short_song));

  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(engine.send({Command::Load{wav}}));
    ASSERT_TRUE(engine.send({Command::Play{}}));
    ASSERT_TRUE(engine.send({Command::Load{mp3}}));
    ASSERT_TRUE(engine.send({Command::TogglePause{}}));
    ASSERT_TRUE(engine.send({Command::Play{}}));
    ASSERT_FALSE(engine.send({Command::Load{dir_ / "missing.mp3"}}));
    ASSERT_TRUE(engine.send({Command::Stop{}}));
  }
  EXPECT_TRUE(eventually([&] { return testing::open_descriptor_count() == before; }));
}

TEST_F(AudioEngineTest, ReleasingTheEngineWhileSoundingReturnsAndTheSoundStops) {
  const Samples ramp = testing::ramp(3 * kSecond);
  {
    auto engine = AudioEngine::create();
    ASSERT_TRUE(engine.send({Command::Load{song(ramp, "ramp.wav")}}));
    ASSERT_TRUE(engine.send({Command::Play{}}));
    ASSERT_TRUE(eventually([&] { return sounded() > 0; }));
  }
  // The thread takes Shutdown and closes the device: the song stopped part-way.
  ASSERT_TRUE(eventually([&] { return !testing::is_open_by_this_process(output_); }));
  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 1U);
  EXPECT_LT(found[0].left.size(), ramp.frames());
}

TEST_F(AudioEngineTest, AnEngineStartedWhileAnEarlierOneLetsGoStillOpensTheOutput) {
  // The dummy driver has one device: while a released engine's thread is still closing it, a
  // second open is refused. The new engine waits for it instead of failing every command.
  ScopedEnv dummy("SDL_AUDIODRIVER", "dummy");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::optional<AudioEngine> earlier = AudioEngine::create();
    ASSERT_TRUE(earlier->send({Command::Stop{}}));  // its device is open now
    auto engine = AudioEngine::create();
    // Gives the new thread time to meet the earlier engine's open device; nothing is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    earlier.reset();
    EXPECT_TRUE(engine.send({Command::Stop{}}));
  }
}

TEST_F(AudioEngineTest, AnOutputThatDoesNotOpenIsReportedUnaskedAndTheThreadEnds) {
  // The disk device cannot write into a folder, and no other device opens either.
  ScopedEnv unwritable("SDL_DISKAUDIOFILE", dir_.path().string());
  const auto ended = testing::run_audio_thread_until_it_ends();
  const std::string prefix = "Audio: Cannot open audio output: ";
  EXPECT_EQ(ended.report.rfind(prefix, 0), 0U) << ended.report;
  EXPECT_GT(ended.report.size(), prefix.size());  // with the output layer's own text
  EXPECT_EQ(ended.send_error, "sending on a closed channel");
  EXPECT_EQ(ended.receive_error, "receiving on a closed channel");
}

// The first and last frame from `from` on that are not near silence.
struct Span {
  std::size_t first = 0;
  std::size_t last = 0;
  double seconds() const { return static_cast<double>(last - first + 1) / kSecond; }
};
Span sounding_span(const Samples& out, std::size_t from) {
  Span span;
  for (std::size_t f = from; f < out.frames(); ++f) {
    if (std::abs(out.at(f, 0)) > 0.02F) {
      if (span.first == 0) span.first = f;
      span.last = f;
    }
  }
  return span;
}

// The frequency of the left channel between two frames, from its rising zero crossings.
double pitch(const Samples& out, std::size_t from, std::size_t to) {
  std::size_t crossings = 0, first = 0, last = 0;
  for (std::size_t f = from + 1; f < to; ++f) {
    if (out.at(f - 1, 0) < 0 && out.at(f, 0) >= 0) {
      if (crossings++ == 0) first = f;
      last = f;
    }
  }
  return crossings < 2
             ? 0.0
             : static_cast<double>(crossings - 1) * kSecond / static_cast<double>(last - first);
}

// The lines a song's decoding thread wrote while it played, with what the device got.
struct Played {
  Samples out;
  std::size_t from = 0;
  std::string said;
};

class DamagedSongTest : public AudioEngineTest {
 protected:
  Played play_to_its_end(AudioEngine& engine, const std::filesystem::path& path) {
    Played played;
    EXPECT_TRUE(engine.send({Command::Load{path}}));
    played.from = std::filesystem::file_size(output_) / (2 * sizeof(float));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(engine.send({Command::Play{}}));
    wait_until_ended(engine);
    played.said = ::testing::internal::GetCapturedStderr();
    played.out = output();
    return played;
  }
};

TEST_F(DamagedSongTest, AnMp3DamagedInItsMiddlePlaysOnToItsGoodEnd) {
  const auto path = dir_ / "broken.mp3";
  testing::write_mp3_damaged_in_the_middle(path, testing::tone(2.0, 440, 44100), 150000,
                                           testing::tone(2.0, 880, 44100));
  auto engine = AudioEngine::create();
  const Played played = play_to_its_end(engine, path);
  const Span span = sounding_span(played.out, played.from);
  EXPECT_NEAR(pitch(played.out, span.first + kSecond / 2, span.first + kSecond), 440.0, 2.0);
  // The last part is heard: its tone, up to the end.
  EXPECT_NEAR(pitch(played.out, span.last - kSecond / 2, span.last - 200), 880.0, 2.0);
  // Both parts, and what the decoder took for frames in the garbage, as other players do.
  EXPECT_GT(span.seconds(), 3.9);
  EXPECT_EQ(played.said.find("Song ended early"), std::string::npos) << played.said;
}

TEST_F(DamagedSongTest, ASongThatEndsEarlyPlaysToWhereItBreaksAndSaysWhere) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    const char* reason;
  };
  const Case cases[] = {
      {"cut.wav",
       [](auto& p) {
         testing::write_wav16(p, testing::tone(4.0));
         testing::cut_file(p, 0.5);
       },
       "the file is shorter than its WAV data chunk says"},
      {"cut.mp3",
       [](auto& p) {
         testing::write_mp3(p, testing::tone(4.0, 440, 44100), {"-b", "128"});
         testing::cut_file(p, 0.5);
       },
       "the file holds fewer frames than its Xing/Info header says"},
      // A longer hole than the decoder searches through for its next frame.
      {"hole.mp3",
       [](auto& p) {
         testing::write_mp3_damaged_in_the_middle(p, testing::tone(2.0, 440, 44100), 5 << 20,
                                                  testing::tone(2.0, 880, 44100),
                                                  testing::Damage::Zeros);
       },
       "it cannot be decoded further ("},
  };
  auto engine = AudioEngine::create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / c.name;
    c.write(path);
    const Played played = play_to_its_end(engine, path);
    const std::string start = "Song ended early: " + path.string() + " stopped at ";
    const auto line = played.said.find(start);
    ASSERT_NE(line, std::string::npos) << played.said;
    const std::string rest = played.said.substr(line + start.size());
    int minutes = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(rest.c_str(), "%d:%lf", &minutes, &seconds), 2) << rest;
    EXPECT_EQ(rest.substr(rest.find(": ") + 2, std::string(c.reason).size()), c.reason);
    // The time it gives is where the sound stopped.
    const Span span = sounding_span(played.out, played.from);
    EXPECT_NEAR(minutes * 60 + seconds, span.seconds(), 0.1);
    EXPECT_GT(span.seconds(), 1.5);
    EXPECT_LT(span.seconds(), 2.5);
  }
}

// Songs on a file system whose reads the test holds, as a disk that spins up or a stick that
// stalls would hold them.
class SlowDiskTest : public AudioEngineTest {
 protected:
  // A ramp longer than the output keeps decoded ahead, so its reads go on while it plays.
  std::filesystem::path slow_song(const Samples& samples, const char* name) {
    testing::write_wav_float(backing_ / name, samples);
    return disk_->path(name);
  }
  // Runs the command on a thread of its own: the test still gets its hands back if the
  // command waits for the held read, and then lets the reads go so that it can end.
  bool answers_while_held(const std::function<bool()>& command) {
    auto answer = std::async(std::launch::async, command);
    if (answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return answer.get();
    disk_->let_reads_go();
    return false;
  }

  // Until the output has decoded as far ahead as it goes: the song's first stretch of float
  // stereo frames has been read.
  void wait_until_decoded_ahead() {
    const std::size_t ahead = audio::SoundFeed::kAheadSeconds * kSecond * 2 * sizeof(float);
    ASSERT_TRUE(eventually([&] { return disk_->bytes_read() >= ahead; }));
  }

  std::filesystem::path backing_ = dir_ / "backing";
  std::filesystem::path mount_ = dir_ / "slow";
  std::optional<testing::HeldReadsFs> disk_{std::in_place, backing_, mount_};
};

TEST_F(SlowDiskTest, TheSongPlaysOnAndStopAnswersWhileItsReadsAreHeld) {
  const Samples ramp = testing::ramp(20 * kSecond);
  const auto path = slow_song(ramp, "ramp.wav");
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{path}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() > 0; }));
  wait_until_decoded_ahead();

  disk_->hold_reads();
  ASSERT_TRUE(disk_->wait_for_a_held_read());
  // The device goes on getting the song while its file gives nothing.
  const std::size_t at_hold = sounded();
  EXPECT_TRUE(eventually([&] { return sounded() >= at_hold + 20 * kPeriod; }));
  EXPECT_TRUE(answers_while_held([&] { return engine.is_playing() == Result<bool>(true); }));
  EXPECT_TRUE(answers_while_held([&] { return engine.send({Command::Stop{}}).has_value(); }));
  disk_->let_reads_go();
  EXPECT_TRUE(eventually([&] { return !testing::is_open_by_this_process(path); }));

  // What played was the ramp from its start, nothing skipped while the reads were held.
  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 1U);
  expect_ramp_start(found[0], ramp, found[0].left.size());
  EXPECT_GE(found[0].left.size(), at_hold + 20 * kPeriod);
}

TEST_F(SlowDiskTest, AReadHeldPastTheBufferGivesSilenceAndTheSongGoesOnWhereItStopped) {
  // The disk device keeps ten times the speakers' pace, so the buffer runs dry soon.
  ScopedEnv fast_device("SDL_DISKAUDIODELAY", "1");
  const Samples ramp = testing::ramp(20 * kSecond);
  const auto path = slow_song(ramp, "ramp.wav");
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{path}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() > 0; }));

  disk_->hold_reads();
  ASSERT_TRUE(disk_->wait_for_a_held_read());
  // Dry: the device gets silence for a while, as nothing more has been read.
  ASSERT_TRUE(eventually([&] { return silence_since_sound() > 10 * kPeriod; }));
  ::testing::internal::CaptureStderr();
  disk_->let_reads_go();
  ASSERT_TRUE(eventually([&] { return engine.is_playing() == Result<bool>(false); }));
  let_periods_pass(3);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Audio underrun: " + path.string()), std::string::npos) << said;

  // The song went on at the frame where it stopped: nothing skipped, nothing repeated.
  const auto found = pieces(output());
  ASSERT_GE(found.size(), 2U);
  Piece joined = found[0];
  for (std::size_t i = 1; i < found.size(); ++i) {
    joined.left.insert(joined.left.end(), found[i].left.begin(), found[i].left.end());
    joined.right.insert(joined.right.end(), found[i].right.begin(), found[i].right.end());
  }
  expect_ramp_start(joined, ramp, ramp.frames());
}

TEST_F(SlowDiskTest, ASongPlayedToItsEndClosesItsFileWithNoCommand) {
  const Samples ramp = testing::ramp(kSecond / 4);
  const auto path = slow_song(ramp, "short.wav");
  auto engine = AudioEngine::create();
  ASSERT_TRUE(engine.send({Command::Load{path}}));
  ASSERT_TRUE(engine.send({Command::Play{}}));
  ASSERT_TRUE(eventually([&] { return sounded() == ramp.frames(); }));
  EXPECT_TRUE(eventually([&] { return !testing::is_open_by_this_process(path); }));
  EXPECT_EQ(disk_->open_files(), 0U);
  const auto found = pieces(output());
  ASSERT_EQ(found.size(), 1U);
  expect_ramp_start(found[0], ramp, ramp.frames());
}

}  // namespace
}  // namespace cuelark
