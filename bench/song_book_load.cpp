// One Song Book read, as the app reads it, in a process of its own: the whole-process time
// and peak memory of `load_catalog`, for song_book_peers.py to compare with other readers.
// Prints the number of entries, or the error, then the process's peak resident memory in kB
// (VmHWM: the peak of this program alone, not of the process that started it).

#include <cstdio>
#include <fstream>
#include <string>

#include "cuelark/core/song_book/song_book_reader.h"

namespace {

void print_peak() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SONG_BOOK\n", argv[0]);
    return 2;
  }
  const auto catalog = cuelark::load_catalog(argv[1]);
  if (!catalog) {
    std::printf("%s\n", catalog.error().display_text().c_str());
    print_peak();
    return 1;
  }
  std::printf("%zu\n", catalog->size());
  print_peak();
  return 0;
}
