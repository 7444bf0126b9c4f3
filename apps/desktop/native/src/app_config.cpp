#include "cuelark/app/app_config.h"

#include <string>

namespace cuelark::app {

webshell::AppConfig app_config() {
  return webshell::AppConfig{
      .product_name = std::string(kProductName),
      .version = std::string(kVersion),
      .description = "Cuelark desktop app",
      .identifier = std::string(kBundleIdentifier),
      .windows = {{.label = "main",
                   .title = "Cuelark",
                   .width = 820,
                   .height = 960,
                   .url = "/index.html"}},
      // The program's own commands need no entry; this grants the page the shell's event
      // subscription and the dialog add-on's open, save and message.
      .capabilities = {{.identifier = "default",
                        .windows = {"main"},
                        .permissions = {"core:default", "dialog:default"}}},
  };
}

}  // namespace cuelark::app
