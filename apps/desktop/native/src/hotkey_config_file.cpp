#include "cuelark/app/hotkey_config_file.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cuelark/base/text.h"
#include "cuelark/core/song_book/catalog_config.h"

namespace cuelark::app {
namespace fs = std::filesystem;
using hotkey::HotkeyConfig;

namespace {

bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// The older places of the pedal file, in the order they are looked at.
std::vector<fs::path> legacy_config_locations() {
  return {fs::path(kScriptsFolder) / kHotkeyConfigFile, home_scripts_folder() / kHotkeyConfigFile};
}

base::Expected<HotkeyConfig> locate_or_create_config(const fs::path& file) {
  HotkeyConfig config;
  if (is_file(file)) {
    auto loaded = HotkeyConfig::load(file);
    if (!loaded) return loaded;
    config = std::move(*loaded);
  } else {
    std::optional<fs::path> legacy;
    for (const fs::path& place : legacy_config_locations()) {
      if (is_file(place)) {
        legacy = place;
        break;
      }
    }
    if (legacy) {
      auto loaded = HotkeyConfig::load(*legacy);
      if (!loaded) return loaded;
      config = std::move(*loaded);
    } else {
      config = HotkeyConfig::defaults();
    }
    if (auto saved = config.save(file); !saved) return base::fail(saved.error());
  }
  // Older files name the modifier "alt"; the registration reads it as Option either way, but
  // the file and the summary should say what the pedals hold.
  if (base::ascii_lower(config.modifier) == "alt") {
    config.modifier = "option";
    if (auto saved = config.save(file); !saved) return base::fail(saved.error());
  }
  return config;
}

}  // namespace

HotkeyConfig obtain_hotkey_config(const fs::path& file) {
  auto config = locate_or_create_config(file);
  if (config) return std::move(*config);
  std::fprintf(stderr, "Hotkey config load failed: %s\n", config.error().c_str());
  return HotkeyConfig::defaults();
}

}  // namespace cuelark::app
