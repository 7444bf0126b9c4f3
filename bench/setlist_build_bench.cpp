// Building a 200-song show from a CSV Song Book, and on its own the part of it that opens every
// chosen file as the audio thread would: the time that checking playability adds to a build.
// Three in four songs are MP3 behind a 300 kB ID3v2 picture, the rest WAV; each is a file of
// its own. The files are in the page cache after the first pass, as after any earlier build;
// the third benchmark evicts them before each pass, as on the first build after a start. The
// last probes a 64 GB recording that was never filled.
//   build/bench/bench/cuelark_setlist_build_bench

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/decoder.h"
#include "cuelark/core/song_book/setlist_builder.h"
#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSongs = 200;

struct Library {
  cuelark::testing::TempDir dir;
  cuelark::ResolvedCatalogPaths paths;
  std::vector<fs::path> songs;

  Library() {
    const fs::path music = dir / "Music";
    fs::create_directories(music / "catalogs");
    const fs::path mp3 = dir / "song.mp3";
    const fs::path wav = dir / "song.wav";
    cuelark::testing::write_mp3(mp3, cuelark::testing::tone(60.0, 440.0, 44100), {"-b", "128"});
    cuelark::testing::prepend(mp3, cuelark::testing::id3v2_tag(300 << 10));
    cuelark::testing::write_wav16(wav, cuelark::testing::tone(10.0, 440.0, 44100));
    std::string csv = "Song ID,Title,Audio Path,Show Order\n";
    for (int i = 1; i <= kSongs; ++i) {
      const bool is_wav = i % 4 == 0;
      const fs::path song = music / fmt::format("Song {}.{}", i, is_wav ? "wav" : "mp3");
      fs::copy_file(is_wav ? wav : mp3, song);
      songs.push_back(song);
      csv += fmt::format("T{:03},Song {},\"{}\",{}\n", i, i, song.string(), i);
    }
    cuelark::testing::write_file(music / "catalogs" / "Song Book.csv", csv);
    paths.song_book_dir = music;
    paths.audio_dirs = {music};
    paths.catalog_path = music / "catalogs" / "Song Book.csv";
    paths.show_path = music / "setlists" / "Live Show.xlsx";
  }
};

Library& library() {
  static Library instance;
  return instance;
}

void BM_BuildShow200Songs(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    auto show = cuelark::build_show_from_catalog(lib.paths);
    if (!show || show->slots.size() != kSongs) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(show);
  }
}
BENCHMARK(BM_BuildShow200Songs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the playability check adds to a build: every file opened and probed, then let go.
void BM_Probe200Songs(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    for (const fs::path& song : lib.songs) {
      auto decoder = cuelark::audio::open_file_decoder(song);
      if (!decoder) state.SkipWithError(decoder.error().reason.c_str());
      benchmark::DoNotOptimize(decoder);
    }
  }
}
BENCHMARK(BM_Probe200Songs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Asks the system to drop the files' pages; written pages are flushed first, or they stay.
void evict(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

void BM_Probe200SongsNotCached(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    state.PauseTiming();
    evict(lib.songs);
    state.ResumeTiming();
    for (const fs::path& song : lib.songs) {
      auto decoder = cuelark::audio::open_file_decoder(song);
      if (!decoder) state.SkipWithError(decoder.error().reason.c_str());
      benchmark::DoNotOptimize(decoder);
    }
  }
}
BENCHMARK(BM_Probe200SongsNotCached)->Unit(benchmark::kMillisecond)->Iterations(20);

// A recorder's file set aside at 64 GB and never filled (a hole after its format chunk): the
// probe refuses it from its first chunks, in the time of any other probe.
void BM_ProbeUnfilledRecording64GB(benchmark::State& state) {
  cuelark::testing::TempDir dir;
  const fs::path unfilled = dir / "unfilled.wav";
  cuelark::testing::write_unfilled_wav(unfilled, std::uintmax_t{64} << 30);
  for (auto _ : state) {
    auto decoder = cuelark::audio::open_file_decoder(unfilled);
    if (decoder) state.SkipWithError("the unfilled recording was taken");
    benchmark::DoNotOptimize(decoder);
  }
}
BENCHMARK(BM_ProbeUnfilledRecording64GB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
