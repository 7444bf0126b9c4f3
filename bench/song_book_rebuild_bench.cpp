// The Song Book rebuild over 10,000 audio files with a 10,000-row previous Song Book, next to
// its floor in the same run: listing the folder and writing the same cells with the writer.
// The rebuild should stay within twice the floor.

#include <stdlib.h>
#include <xlsxwriter.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cuelark/core/song_book/song_book_rebuild.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSongs = 10000;
constexpr std::array<const char*, 8> kHeader = {"Song ID", "Title", "Title (EN)", "Audio Path",
                                                "BPM",     "Key",   "Show Order", "Notes"};
using Rows = std::vector<std::array<std::string, 8>>;

struct Library {
  fs::path root;
  cuelark::ResolvedCatalogPaths paths;
  Rows rows;  // the cells the rebuild writes

  Library() {
    std::string pattern = (fs::temp_directory_path() / "cuelark-bench-XXXXXX").string();
    root = fs::canonical(mkdtemp(pattern.data()));
    const fs::path music = root / "Music";
    fs::create_directories(music / "catalogs");
    for (int i = 1; i <= kSongs; ++i) {
      std::ofstream(music / fmt::format("Song {}.mp3", i));
      rows.push_back(
          {fmt::format("T{:05}", i), fmt::format("Song {} (live)", i), fmt::format("English {}", i),
           (music / fmt::format("Song {}.mp3", i)).string(), std::to_string(80 + i % 100), "C#m",
           i % 7 == 0 ? std::to_string(i) : "", "notes the operator typed"});
    }
    paths.song_book_dir = music;
    paths.audio_dirs = {music};
    paths.catalog_path = music / "catalogs" / "Song Book.xlsx";
    paths.id_prefix.assign(1, 'T');  // a literal assignment trips a false GCC 12 warning
    paths.id_digits = 5;
    write_cells(paths.catalog_path, rows);  // the previous Song Book, every cell filled
  }
  ~Library() { fs::remove_all(root); }

  static void write_cells(const fs::path& path, const Rows& rows) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Song Book");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (lxw_col_t c = 0; c < kHeader.size(); ++c) {
      worksheet_write_string(sheet, 0, c, kHeader[c], bold);
    }
    lxw_row_t r = 1;
    for (const auto& row : rows) {
      for (lxw_col_t c = 0; c < row.size(); ++c) {
        if (!row[c].empty()) {
          worksheet_write_string(sheet, r, c, row[c].c_str(), nullptr);
        }
      }
      ++r;
    }
    workbook_close(workbook);
  }
};

Library& library() {
  static Library instance;
  return instance;
}

void BM_SongBookRebuild(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    auto report = cuelark::sync_catalog(lib.paths);
    if (!report || report->song_count != kSongs) {
      state.SkipWithError("rebuild failed");
    }
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_SongBookRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void list_folder_and_write_cells(const Library& lib) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(lib.paths.audio_dirs.front())) {
    names.push_back(entry.path().filename());
  }
  benchmark::DoNotOptimize(names);
  Library::write_cells(lib.root / "floor.xlsx", lib.rows);
}

void BM_Floor_ListFolderAndWriteCells(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    list_folder_and_write_cells(lib);
  }
}
BENCHMARK(BM_Floor_ListFolderAndWriteCells)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two side by side in every iteration, so a machine whose load changes during the run
// slows both alike; "ratio" is the rebuild's time over the floor's.
void BM_RebuildOverFloor(benchmark::State& state) {
  Library& lib = library();
  using Clock = std::chrono::steady_clock;
  Clock::duration rebuild{};
  Clock::duration floor{};
  for (auto _ : state) {
    const auto start = Clock::now();
    list_folder_and_write_cells(lib);
    const auto between = Clock::now();
    auto report = cuelark::sync_catalog(lib.paths);
    floor += between - start;
    rebuild += Clock::now() - between;
    if (!report) {
      state.SkipWithError("rebuild failed");
    }
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["rebuild_ms"] = ms(rebuild);
  state.counters["floor_ms"] = ms(floor);
  state.counters["ratio"] = ms(rebuild) / ms(floor);
}
BENCHMARK(BM_RebuildOverFloor)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
