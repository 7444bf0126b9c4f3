// The audio engine on SDL's dummy driver: the Load round trip of a five-minute MP3 behind a
// 1 MB ID3v2 picture, and how long a Play takes to reach the device callback as sound.
//   build/bench/bench/cuelark_audio_engine_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/output_tap.h"
#include "cuelark/base/env.h"
#include "cuelark/core/audio/audio_engine.h"
#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using cuelark::AudioCommand;

// Test audio written once: a 300 s, 440 Hz tone at 44100 Hz as a 128 kbit/s MP3, with a 1 << 20 =
// 1048576 byte ID3v2 tag put in front, and a 5 s WAV of the same tone.
struct Fixture {
  cuelark::testing::TempDir dir;
  std::filesystem::path long_mp3 = dir / "five minutes.mp3";
  std::filesystem::path short_wav = dir / "tone.wav";

  Fixture() {
    // Set before any engine is created, so both benchmarks open SDL's dummy driver.
    cuelark::base::env_set("SDL_AUDIODRIVER", "dummy");
    cuelark::testing::write_mp3(long_mp3, cuelark::testing::tone(300.0, 440.0, 44100),
                                {"-b", "128"});
    cuelark::testing::prepend(long_mp3, cuelark::testing::id3v2_tag(1 << 20));
    cuelark::testing::write_wav16(short_wav, cuelark::testing::tone(5.0, 440.0, 44100));
  }
};

Fixture& fixture() {
  // A function-local static, so the files are built on first use and shared by both benchmarks.
  static Fixture f;
  return f;
}

void BM_LoadRoundTrip(benchmark::State& state) {
  auto engine = cuelark::AudioEngine::create();
  const auto path = fixture().long_mp3;
  // A Stop before timing shows that an output opened at all.
  if (!engine.send({AudioCommand::Stop{}})) state.SkipWithError("no output");
  for (auto _ : state) {
    // Each iteration times one full Load round trip of the tagged MP3.
    auto loaded = engine.send({AudioCommand::Load{path}});
    if (!loaded) state.SkipWithError(loaded.error().display_text().c_str());
  }
}
BENCHMARK(BM_LoadRoundTrip)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The moment the callback first hands the device a period that is not silent.
std::atomic<bool> armed{false};
// Steady-clock ticks of the first sound; zero means not heard yet.
std::atomic<Clock::rep> heard_at{0};

// Output tap: it does nothing unless armed, scans frames × channels interleaved samples, and on
// the first nonzero one stamps the time and disarms, so later periods cannot overwrite the stamp.
void watch_output(const float* samples, std::size_t frames, int channels, void*) {
  if (!armed.load(std::memory_order_acquire)) return;
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) {
    if (samples[i] != 0.0F) {
      heard_at.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
      armed.store(false, std::memory_order_release);
      return;
    }
  }
}

void BM_PlayToFirstSample(benchmark::State& state) {
  const auto path = fixture().short_wav;
  auto engine = cuelark::AudioEngine::create();
  cuelark::audio::set_output_tap(&watch_output, nullptr);
  if (!engine.send({AudioCommand::Load{path}})) state.SkipWithError("cannot load");
  double slowest = 0;
  for (auto _ : state) {
    if (!engine.send({AudioCommand::Stop{}})) {
      state.SkipWithError("cannot stop");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // silence again, any phase
    // The stamp is cleared before arming, so the wait below cannot see a value from the last
    // iteration.
    heard_at.store(0);
    armed.store(true, std::memory_order_release);
    const auto sent = Clock::now();
    if (!engine.send({AudioCommand::Play{}})) {
      state.SkipWithError("cannot play");
      break;
    }
    while (heard_at.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    const auto heard = Clock::time_point(Clock::duration(heard_at.load()));
    const double seconds = std::chrono::duration<double>(heard - sent).count();
    slowest = std::max(slowest, seconds);
    // Manual time, so only the Play-to-sound latency counts, not the Stop or the sleep.
    state.SetIterationTime(seconds);
  }
  // The tap is removed before the engine goes out of scope.
  cuelark::audio::set_output_tap(nullptr, nullptr);
  // A fixed counter: 512 / 48 ≈ 10.67.
  state.counters["period_ms"] = 512.0 / 48.0;
  // The worst single latency across all iterations, in milliseconds.
  state.counters["slowest_ms"] = slowest * 1000.0;
}
BENCHMARK(BM_PlayToFirstSample)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
