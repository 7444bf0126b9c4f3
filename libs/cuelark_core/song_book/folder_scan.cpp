#include "song_book/folder_scan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <system_error>
#include <unordered_set>

#include "cuelark/base/text.h"
#include "cuelark/core/show.h"

namespace cuelark::detail {
namespace fs = std::filesystem;
namespace {

struct FolderEntry {
  std::string name;  // the file name's bytes
  fs::directory_entry entry;
};

// One folder's audio entries, sorted by their names' bytes. Unreadable folders and entries
// only mean fewer songs.
std::vector<FolderEntry> audio_entries(const fs::path& dir) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The ending of the path is that of its file name; bytes that are not UTF-8 can never
    // end in ".mp3" or ".wav", so the raw bytes decide as the path's text would.
    const std::string_view path = it->path().native();
    if (audio_file_format(path)) {
      entries.push_back({std::string(path.substr(path.rfind('/') + 1)), *it});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

constexpr std::uint64_t kTextRun = std::numeric_limits<std::uint64_t>::max();

std::vector<std::uint64_t> natural_key(std::string_view stem) {
  std::vector<std::uint64_t> key;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i < stem.size()) {
    if (!is_digit(stem[i])) {
      while (i < stem.size() && !is_digit(stem[i])) {
        ++i;
      }
      key.push_back(kTextRun);
      continue;
    }
    std::uint64_t value = 0;
    bool fits = true;
    for (; i < stem.size() && is_digit(stem[i]); ++i) {
      const auto digit = static_cast<std::uint64_t>(stem[i] - '0');
      if (value > (kTextRun - digit) / 10) {
        fits = false;
      }
      if (fits) {
        value = value * 10 + digit;
      }
    }
    key.push_back(fits ? value : 0);
  }
  return key;
}

}  // namespace

std::vector<ScannedFile> scan_audio_folders(const std::vector<fs::path>& dirs, bool dedupe_by_title,
                                            CanonicalPaths& canonical) {
  std::vector<ScannedFile> files;
  std::unordered_set<std::string> identities;
  std::unordered_set<std::string> titles;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      continue;
    }
    const std::optional<fs::path> canonical_dir = canonical.folder(dir);
    for (const auto& [name, entry] : audio_entries(dir)) {
      if (!entry.is_regular_file(ec)) {
        continue;  // follows links; "x.mp3" folders drop out
      }
      const bool is_link = entry.is_symlink(ec);
      fs::path resolved =
          !ec && !is_link && canonical_dir ? *canonical_dir / name : canonical.of(dir / name);
      // The Audio Path cell is text: a path that is not UTF-8 would come back from it as one
      // that names no file, so such a file is no song.
      if (!base::is_valid_utf8(resolved.native())) {
        continue;
      }
      std::string identity = base::path_text(resolved);
      if (identities.contains(identity)) {
        continue;
      }
      std::string title = base::ascii_lower(base::path_text(resolved.stem()));
      if (dedupe_by_title && titles.contains(title)) {
        continue;
      }
      identities.insert(identity);
      titles.insert(std::move(title));
      files.push_back({std::move(resolved), std::move(identity)});
    }
  }
  return files;
}

void sort_natural(std::vector<ScannedFile>& files) {
  struct Keyed {
    std::string stem;
    std::vector<std::uint64_t> key;
    size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::string stem = files[i].path.stem().native();
    std::vector<std::uint64_t> key = natural_key(stem);
    keyed.push_back({std::move(stem), std::move(key), i});
  }
  // Stem bytes first, then the natural key, each sort stable: equal keys keep the stem order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.stem < b.stem; });
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<ScannedFile> sorted;
  sorted.reserve(files.size());
  for (Keyed& k : keyed) {
    sorted.push_back(std::move(files[k.index]));
  }
  files = std::move(sorted);
}

}  // namespace cuelark::detail
