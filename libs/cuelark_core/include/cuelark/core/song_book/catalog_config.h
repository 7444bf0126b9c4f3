#pragma once
// The catalogue configuration "config.catalog.json", the home-folder rule, the older places
// of the configuration files and path expansion, and the paths the show controller resolves
// from them once at start-up.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cuelark/base/env.h"
#include "cuelark/core/result.h"

namespace cuelark {

// The catalogue configuration's file name, in the data folder and in its older places.
inline constexpr std::string_view kCatalogConfigFile = "config.catalog.json";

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
using base::home_folder;

// The folder the configuration files lived in before the data folder had them, under the
// working folder or CUELARK_ROOT; the home folder has one of its own (home_scripts_folder).
inline constexpr std::string_view kScriptsFolder = "scripts";

// The home folder joined with "Desktop/cuelark-en/scripts".
std::filesystem::path home_scripts_folder();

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
