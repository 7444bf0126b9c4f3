#pragma once
// Where the pedal settings come from at every start: the data folder's "config.hotkey.json",
// copied there from an older place or created with the defaults, with "alt" brought up to
// "option".

#include <filesystem>
#include <string_view>

#include "cuelark/hotkey/hotkey_config.h"

namespace cuelark::app {

inline constexpr std::string_view kHotkeyConfigFile = "config.hotkey.json";

// The configuration of `file` (the data folder's), found, copied or created. A file that
// cannot be read is left as it is (the operator can repair it): "Hotkey config load failed: "
// goes to standard error and the pedals get the defaults, unsaved, for this start.
hotkey::HotkeyConfig obtain_hotkey_config(const std::filesystem::path& file);

}  // namespace cuelark::app
