#pragma once
// The catalogue configuration "config.catalog.json", the home-folder rule and path
// expansion, and the paths the show controller resolves from them once at start-up.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cuelark/core/result.h"

namespace cuelark {

struct CatalogConfig {
  std::vector<std::string> audio_dirs;  // as configured, not yet expanded
  std::string catalog_file;
  std::string show_file;
  std::string id_prefix;
  std::uint32_t id_digits = 3;
  bool dedupe_by_title = true;

  static Result<CatalogConfig> load(const std::filesystem::path& path);
  Result<void> save(const std::filesystem::path& path) const;

  friend bool operator==(const CatalogConfig&, const CatalogConfig&) = default;
};

std::string default_id_prefix();

// HOME if set, else USERPROFILE if set, else "."; set-but-empty counts as set.
std::string home_folder();

// "~" and "~/..." under the home folder; any other text only trimmed.
std::filesystem::path expand_path(std::string_view configured);

struct ResolvedCatalogPaths {
  std::filesystem::path data_root;
  std::filesystem::path song_book_dir;
  std::vector<std::filesystem::path> audio_dirs;  // never empty
  std::filesystem::path catalog_path;
  std::filesystem::path show_path;
  std::string id_prefix;
  std::uint32_t id_digits = 3;
  bool dedupe_by_title = true;
};

}  // namespace cuelark
