#pragma once
// Where the pedal settings come from at every start: the data folder's "config.hotkey.json",
// copied there from an older place or created with the defaults, with "alt" brought up to
// "option".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cuelark/hotkey/hotkey_config.h"

namespace cuelark::app {

inline constexpr std::string_view kHotkeyConfigFile = "config.hotkey.json";

// The configuration in force for one start, and what the operator must be told about its file.
struct HotkeyConfigReading {
  hotkey::HotkeyConfig config;
  // Set when the file's own keys are not in force, or when they are but the file could not be
  // written: the pedal hint and the status text say it.
  std::optional<std::string> note;
};

// The configuration of `file` (the data folder's), found, copied or created. A file that
// cannot be read is left as it is (the operator can repair it): "Hotkey config load failed: "
// goes to standard error and the pedals get the defaults, unsaved, for this start. A file that
// was read but could not be written (a copy from an older place, "alt" brought up to "option")
// keeps its keys in force: only the write is lost.
HotkeyConfigReading obtain_hotkey_config(const std::filesystem::path& file);

}  // namespace cuelark::app
