#include "cuelark/app/hotkey_config_file.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

constexpr std::string_view kUnusable =
    "config.hotkey.json cannot be used ({}), so the default keys are in force";
constexpr std::string_view kNotUpdated = "config.hotkey.json could not be updated: {}";

// The file of record, else the first older one, else the defaults; `save_needed` tells
// whether the data folder's file has yet to be written.
base::Expected<HotkeyConfig> read_config(const fs::path& file, bool& save_needed) {
  save_needed = false;
  if (is_file(file)) return HotkeyConfig::load(file);
  save_needed = true;
  for (const fs::path& place : legacy_config_locations()) {
    if (is_file(place)) return HotkeyConfig::load(place);
  }
  return HotkeyConfig::defaults();
}

}  // namespace

HotkeyConfigReading obtain_hotkey_config(const fs::path& file) {
  bool save_needed = false;
  auto read = read_config(file, save_needed);
  if (!read) {
    std::fprintf(stderr, "Hotkey config load failed: %s\n", read.error().c_str());
    return {.config = HotkeyConfig::defaults(),
            .note = fmt::format(fmt::runtime(kUnusable), read.error())};
  }
  HotkeyConfigReading reading{.config = std::move(*read), .note = std::nullopt};
  // Older files name the modifier "alt"; the registration reads it as Option either way, but
  // the file should say what the pedals hold.
  if (base::ascii_lower(reading.config.modifier) == "alt") {
    reading.config.modifier = "option";
    save_needed = true;
  }
  if (save_needed) {
    // A read-only file still gives its keys: dropping them for the defaults would leave the
    // operator's pedals dead over a file that only could not be tidied.
    if (auto saved = reading.config.save(file); !saved) {
      std::fprintf(stderr, "Hotkey config could not be updated: %s\n", saved.error().c_str());
      reading.note = fmt::format(fmt::runtime(kNotUpdated), saved.error());
    }
  }
  return reading;
}

}  // namespace cuelark::app
