// ShowController::with_data_root: where "config.catalog.json" comes from, how its texts
// become real paths, and which folders exist before the first command arrives.

#include <optional>
#include <system_error>
#include <utility>

#include "cuelark/base/env.h"
#include "cuelark/base/text.h"
#include "parent_folder.h"
#include "show/show_controller_state.h"

namespace cuelark {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultAudioDir = "~/Desktop/Song Book";
constexpr const char* kDefaultShowFile = "setlists/Live Show.xlsx";
constexpr const char* kDemoShowTitle = "Demo Show";

CatalogConfig default_config() {
  CatalogConfig config;
  config.audio_dirs = {kDefaultAudioDir};
  config.catalog_file = "catalogs/Song Book.xlsx";
  config.show_file = kDefaultShowFile;
  config.id_prefix = default_id_prefix();
  config.id_digits = 3;
  config.dedupe_by_title = true;
  return config;
}

// A path that is missing, is a folder or whose metadata cannot be read counts as absent.
bool exists_as_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The older places of the configuration, in the order they are tried.
std::vector<fs::path> older_config_candidates() {
  std::vector<fs::path> candidates;
  if (auto root = base::env_get("CUELARK_ROOT"); root && base::is_valid_utf8(*root)) {
    candidates.push_back(fs::path(*root) / kScriptsFolder / kCatalogConfigFile);
  }
  candidates.push_back(home_scripts_folder() / kCatalogConfigFile);
  candidates.push_back(fs::path(kScriptsFolder) / kCatalogConfigFile);
  return candidates;
}

std::optional<fs::path> first_older_config() {
  for (const fs::path& candidate : older_config_candidates()) {
    if (exists_as_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The data folder's own file wins; an older one is copied in unchanged; the defaults are
// written when there is none. Only the data folder's file gets the ".csv" setlist name
// brought up to date, so a copied one keeps it until the next start.
Result<CatalogConfig> locate_config(const fs::path& config_file) {
  if (exists_as_file(config_file)) {
    auto config = CatalogConfig::load(config_file);
    if (!config) return config;
    if (base::ends_with(config->show_file, ".csv")) {
      config->show_file = kDefaultShowFile;
      if (auto saved = config->save(config_file); !saved) return fail(saved.error());
    }
    return config;
  }
  if (auto older = first_older_config()) {
    auto config = CatalogConfig::load(*older);
    if (!config) return config;
    if (auto saved = config->save(config_file); !saved) return fail(saved.error());
    return config;
  }
  CatalogConfig config = default_config();
  if (auto saved = config.save(config_file); !saved) return fail(saved.error());
  return config;
}

std::vector<fs::path> expand_audio_dirs(const std::vector<std::string>& configured) {
  std::vector<fs::path> dirs;
  dirs.reserve(configured.size());
  for (const std::string& dir : configured) dirs.push_back(expand_path(dir));
  // The file keeps its empty list; only the controller falls back to the default folder.
  if (dirs.empty()) dirs.push_back(expand_path(kDefaultAudioDir));
  return dirs;
}

// A missing audio folder is reported later by the Song Book rebuild, so failures here do not
// stop the start.
void create_audio_dirs(const std::vector<fs::path>& dirs) {
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
}

// Spreadsheet paths are taken under the Song Book folder unless they are absolute.
fs::path spreadsheet_path(const fs::path& song_book_dir, const std::string& configured) {
  fs::path expanded = expand_path(configured);
  if (expanded.native().starts_with('/')) return expanded;
  return song_book_dir / expanded;
}

}  // namespace

Result<ShowController> ShowController::with_data_root(const fs::path& data_root) {
  const fs::path config_file = data_root / kCatalogConfigFile;
  auto config = locate_config(config_file);
  if (!config) return fail(config.error());

  ResolvedCatalogPaths paths;
  paths.data_root = data_root;
  paths.audio_dirs = expand_audio_dirs(config->audio_dirs);
  paths.song_book_dir = paths.audio_dirs.front();
  create_audio_dirs(paths.audio_dirs);

  paths.catalog_path = spreadsheet_path(paths.song_book_dir, config->catalog_file);
  paths.show_path = spreadsheet_path(paths.song_book_dir, config->show_file);
  // The Song Book's folder first: when it cannot be made the setlist's is not tried.
  if (auto made = detail::create_parent_folder(paths.catalog_path); !made)
    return fail(made.error());
  if (auto made = detail::create_parent_folder(paths.show_path); !made) return fail(made.error());

  paths.id_prefix = config->id_prefix;
  paths.id_digits = config->id_digits;
  paths.dedupe_by_title = config->dedupe_by_title;

  Show demo{.title = kDemoShowTitle, .slots = {}};
  // The engine comes last: every failure above must leave no audio thread behind.
  return ShowController(
      std::make_unique<State>(std::move(paths), std::move(demo), AudioEngine::create()));
}

ShowController::ShowController(std::unique_ptr<State> state) : state_(std::move(state)) {}
ShowController::ShowController(ShowController&&) noexcept = default;
ShowController& ShowController::operator=(ShowController&&) noexcept = default;
ShowController::~ShowController() = default;

const ResolvedCatalogPaths& ShowController::paths() const {
  return state_->paths;
}

}  // namespace cuelark
