#pragma once
// Reads the Song Book (XLSX, XLSM or CSV) into the catalogue: Song ID -> SongEntry.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "cuelark/result.h"

namespace cuelark {

struct SongEntry {
  std::string song_id;
  std::string title;
  std::string title_en;
  std::filesystem::path path;
  std::string bpm;
  std::string key;
  std::string show_order;
  std::string notes;

  friend bool operator==(const SongEntry&, const SongEntry&) = default;
};

// No caller may depend on the order in which the catalogue yields its entries.
using Catalog = std::unordered_map<std::string, SongEntry>;

Result<Catalog> load_catalog(const std::filesystem::path& path);

// One of "song_id", "title", "title_en", "path", "bpm", "key", "show_order", "notes".
std::optional<std::string> canonical_field(std::string_view header);

}  // namespace cuelark
