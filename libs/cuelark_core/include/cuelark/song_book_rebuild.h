#pragma once
// Rebuilds the Song Book spreadsheet from the audio folders, carrying the operator's edits
// over from the previous Song Book.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "cuelark/catalog_config.h"
#include "cuelark/result.h"

namespace cuelark {

struct SyncReport {
  std::filesystem::path catalog_path;
  std::vector<std::filesystem::path> found_dirs;
  std::vector<std::filesystem::path> missing_dirs;
  std::size_t song_count = 0;
};

Result<SyncReport> sync_catalog(const ResolvedCatalogPaths& paths);

}  // namespace cuelark
