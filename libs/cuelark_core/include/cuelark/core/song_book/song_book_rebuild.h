#pragma once
// Rebuilds the Song Book spreadsheet from the audio folders, carrying the operator's edits
// over from the previous Song Book.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cuelark/core/result.h"
#include "cuelark/core/song_book/catalog_config.h"

namespace cuelark {

// One Song Book row as written, in the column order of the sheet.
struct CatalogRow {
  std::string song_id;
  std::string title;
  std::string title_en;
  std::filesystem::path path;
  std::string bpm;
  std::string key;
  std::string show_order;
  std::string notes;

  // The eight cell texts, columns A to H; the path as its text.
  std::array<std::string, 8> to_row() const;
};

struct SyncReport {
  std::filesystem::path catalog_path;
  std::vector<std::filesystem::path> found_dirs;
  std::vector<std::filesystem::path> missing_dirs;
  std::size_t song_count = 0;
  // Where the Song Book that this rebuild replaced was kept; nothing when there was none.
  std::optional<std::filesystem::path> previous_copy;
};

// Rewrites the Song Book at `catalog_path` (XLSX only) from the audio folders, keeping the
// file it replaces beside it (the copy of the rebuild before is replaced). A Song Book whose
// header row has no Song ID column is refused, not replaced. Any failure leaves the previous
// Song Book as it was.
Result<SyncReport> sync_catalog(const ResolvedCatalogPaths& paths);

}  // namespace cuelark
