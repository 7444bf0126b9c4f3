#pragma once
// The per-application data folder. On Linux it follows the XDG base directories:
// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is an absolute path, else
// <home>/.local/share/<identifier>, the home folder being HOME when it is set and not empty,
// else the current user's entry in the user database. It is only resolved, never created.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/expected.h"

namespace webshell {

// What the rule reads, gathered so the rule itself is a plain function.
struct DataDirSources {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> user_database_home;  // nothing when the user has no entry
};

Expected<std::filesystem::path> resolve_app_data_dir(std::string_view identifier,
                                                     const DataDirSources& sources);

// The sources of the running process: its environment and the user database.
DataDirSources current_data_dir_sources();

// The home folder of the current user in the user database, or nothing.
std::optional<std::string> user_database_home();

}  // namespace webshell
