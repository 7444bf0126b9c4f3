// Reading a 10,000-row Song Book as XLSX and as CSV, against the floor of the XLSX read:
// inflating the sheet and the shared strings and parsing them with pugixml, no entries built.
// Target: the full XLSX read within 1.5x of the floor; CSV faster than XLSX.

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <pugixml.hpp>

#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "cuelark/core/song_book/song_book_reader.h"

namespace {

constexpr int kRows = 10'000;
const char* const kHeaders[] = {"Song ID", "Title", "Title (EN)", "Audio Path",
                                "BPM",     "Key",   "Show Order", "Notes"};

struct Row {
  std::string texts[8];
};

Row song_row(int i) {
  return {{fmt::format("T{:05}", i), fmt::format("Song number {}", i),
           i % 3 == 0 ? fmt::format("English {}", i) : "",
           fmt::format("/Users/operator/Music/Song Book/Artist {}/Song number {}.mp3", i % 40, i),
           std::to_string(80 + i % 90), i % 2 == 0 ? "Am" : "C",
           i % 50 == 0 ? std::to_string(i / 50) : "", i % 7 == 0 ? "acoustic, capo 2" : ""}};
}

class SongBookFiles {
 public:
  SongBookFiles() {
    folder_ = std::filesystem::temp_directory_path() / fmt::format("cuelark-bench-{}", ::getpid());
    std::filesystem::create_directories(folder_);
    write_xlsx();
    write_csv();
  }
  ~SongBookFiles() { std::filesystem::remove_all(folder_); }

  std::filesystem::path xlsx() const { return folder_ / "Song Book.xlsx"; }
  std::filesystem::path csv() const { return folder_ / "Song Book.csv"; }

 private:
  void write_xlsx() {
    lxw_workbook* book = workbook_new(xlsx().c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Song Book");
    for (int c = 0; c < 8; ++c)
      worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kHeaders[c], nullptr);
    for (int r = 1; r <= kRows; ++r) {
      const Row row = song_row(r);
      for (int c = 0; c < 8; ++c) {
        if (!row.texts[c].empty()) {
          worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                 row.texts[c].c_str(), nullptr);
        }
      }
    }
    workbook_close(book);
  }

  void write_csv() {
    std::ofstream out(csv(), std::ios::binary);
    out << "Song ID,Title,Title (EN),Audio Path,BPM,Key,Show Order,Notes\n";
    for (int r = 1; r <= kRows; ++r) {
      const Row row = song_row(r);
      for (int c = 0; c < 8; ++c) {
        if (c > 0) out << ',';
        out << (row.texts[c].find(',') != std::string::npos ? "\"" + row.texts[c] + "\""
                                                            : row.texts[c]);
      }
      out << '\n';
    }
  }

  std::filesystem::path folder_;
};

// Freed memory stays in the process from one iteration to the next, so that each figure is
// the read's own work. Left to its defaults, glibc returns large blocks to the kernel when they
// are freed and faults them in afresh on the next iteration, and whether it does depends on the
// sizes freed before: on a virtual machine those faults cost more than the parse, and the floor
// measured 7 ms after one benchmark and 35 ms on its own. A single read pays for its fresh
// pages once, as any first touch of memory does.
const bool kMemoryKept = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc accepts
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// Written before main, so that no timed function pays for it.
const SongBookFiles kFiles;

const SongBookFiles& files() {
  return kFiles;
}

std::string inflate(zip_t* zip, const char* name) {
  zip_file_t* file = zip_fopen(zip, name, 0);
  std::string content;
  zip_stat_t stat;
  if (zip_stat(zip, name, 0, &stat) == 0) content.reserve(static_cast<std::size_t>(stat.size));
  char chunk[64 * 1024];
  zip_int64_t got = 0;
  while (file != nullptr && (got = zip_fread(file, chunk, sizeof chunk)) > 0) {
    content.append(chunk, static_cast<std::size_t>(got));
  }
  if (file != nullptr) zip_fclose(file);
  return content;
}

void XlsxFloor(benchmark::State& state) {
  const std::string path = files().xlsx().string();
  for (auto _ : state) {
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    std::string sheet = inflate(zip, "xl/worksheets/sheet1.xml");
    std::string strings = inflate(zip, "xl/sharedStrings.xml");
    pugi::xml_document sheet_doc;
    pugi::xml_document strings_doc;
    // The options the workbook reader parses with.
    constexpr unsigned kOptions =
        pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;
    benchmark::DoNotOptimize(sheet_doc.load_buffer_inplace(sheet.data(), sheet.size(), kOptions));
    benchmark::DoNotOptimize(
        strings_doc.load_buffer_inplace(strings.data(), strings.size(), kOptions));
    zip_discard(zip);
  }
}

void XlsxLoadCatalog(benchmark::State& state) {
  for (auto _ : state) {
    auto catalog = cuelark::load_catalog(files().xlsx());
    if (!catalog || catalog->size() != kRows)
      state.SkipWithError("the XLSX Song Book did not read");
    benchmark::DoNotOptimize(catalog);
  }
}

void CsvLoadCatalog(benchmark::State& state) {
  for (auto _ : state) {
    auto catalog = cuelark::load_catalog(files().csv());
    if (!catalog || catalog->size() != kRows) state.SkipWithError("the CSV Song Book did not read");
    benchmark::DoNotOptimize(catalog);
  }
}

// On a shared machine the fastest repetition is the truest figure: run with
// --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK(XlsxFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(XlsxLoadCatalog)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(CsvLoadCatalog)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
