#pragma once
// The compiled-in application configuration: product, the one window and what its page may
// ask of the shell. Nothing of it is read from a file at run time.

#include "cuelark/app/app_identity.h"  // kProductName, kVersion, kBundleIdentifier
#include "webshell/config.h"

namespace cuelark::app {

webshell::AppConfig app_config();

}  // namespace cuelark::app
