#pragma once
// Finding the audio files of the Song Book: one level of each audio folder, each file once.

#include <filesystem>
#include <string>
#include <vector>

#include "song_book/canonical_paths.h"

namespace cuelark::detail {

struct ScannedFile {
  std::filesystem::path path;  // canonical where that could be resolved
  std::string identity_key;    // the path's text
};

// Folders in the given order, files in file-name byte order within a folder; the first
// occurrence of a path (and, with `dedupe_by_title`, of a lower-cased stem) wins. A file whose
// path is not UTF-8 is left out.
std::vector<ScannedFile> scan_audio_folders(const std::vector<std::filesystem::path>& dirs,
                                            bool dedupe_by_title, CanonicalPaths& canonical);

// Natural order of file stems: digit runs by their value, other runs after every number.
// Ties keep the stems' byte order, then scan order.
void sort_natural(std::vector<ScannedFile>& files);

}  // namespace cuelark::detail
