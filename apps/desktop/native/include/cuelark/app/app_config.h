#pragma once
// The compiled-in application configuration: product, the one window and what its page may
// ask of the shell. Nothing of it is read from a file at run time.

#include <string_view>

#include "webshell/config.h"

namespace cuelark::app {

inline constexpr std::string_view kProductName = "Cuelark";
inline constexpr std::string_view kVersion = "0.1.0";
// Names the per-application data folder.
inline constexpr std::string_view kBundleIdentifier = "org.cuelark.desktop";

webshell::AppConfig app_config();

}  // namespace cuelark::app
