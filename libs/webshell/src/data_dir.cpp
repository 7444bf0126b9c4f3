/*
 * Works out the folder an application keeps its data in, following the XDG base-directory rule: an
 * absolute XDG_DATA_HOME, else the home folder's .local/share, with the identifier as the last
 * component. resolve_app_data_dir takes its inputs as plain values, and current_data_dir_sources
 * gathers them from the environment and the user database.
 */
#include "webshell/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "cuelark/base/env.h"

namespace webshell {

Expected<std::filesystem::path> resolve_app_data_dir(std::string_view identifier,
                                                     const DataDirSources& sources) {
  // The identifier becomes one path component, so a slash, "." or ".." would leave or collapse the
  // application's own folder.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..") {
    return tl::unexpected("invalid bundle identifier \"" + std::string(identifier) + "\"");
  }
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored, not resolved
  // against whatever the working folder happens to be.
  if (sources.xdg_data_home && std::filesystem::path(*sources.xdg_data_home).is_absolute()) {
    return std::filesystem::path(*sources.xdg_data_home) / identifier;
  }
  std::optional<std::string> home;
  // An empty HOME counts as unset, and the user database's entry is the fallback.
  if (sources.home && !sources.home->empty()) {
    home = sources.home;
  } else if (sources.user_database_home && !sources.user_database_home->empty()) {
    home = sources.user_database_home;
  }
  if (!home) {
    return tl::unexpected(std::string(
        "unknown home directory: HOME is not set and the user database has no home for this "
        "user"));
  }
  return std::filesystem::path(*home) / ".local" / "share" / identifier;
}

std::optional<std::string> user_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small, so it doubles until the entry fits. Any other failure
  // leaves found null and gives nullopt.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

DataDirSources current_data_dir_sources() {
  return DataDirSources{
      .xdg_data_home = cuelark::base::env_get("XDG_DATA_HOME"),
      .home = cuelark::base::env_get("HOME"),
      .user_database_home = user_database_home(),
  };
}

}  // namespace webshell
