// The page served by the web-view shell exactly as the application serves it, but with no
// commands of the application behind the bridge: every request is answered by the shell's own
// error. Started with "--automation" for WebKit's WebDriver.

#include <iostream>

#include "page_assets.h"
#include "webshell/app.h"

namespace {

webshell::AppConfig host_config() {
  return webshell::AppConfig{
      .product_name = "Cuelark",
      .version = "0.1.0",
      .description = "The Cuelark page with no commands behind it",
      .identifier = "org.cuelark.page-host",
      .windows = {{.label = "main", .title = "Cuelark", .width = 820, .height = 960}},
      .capabilities = {{.identifier = "default",
                        .windows = {"main"},
                        .permissions = {"core:default", "dialog:default"}}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  auto app = webshell::Builder()
                 .allow_automation(webshell::automation_requested(argc, argv))
                 .invoke_handler([](webshell::AppHandle&, webshell::Invocation&) { return false; })
                 .build({host_config(), page_assets()});
  if (!app) {
    std::cerr << "error while running webshell application: " << app.error() << "\n";
    return 1;
  }
  return (*app)->run();
}
