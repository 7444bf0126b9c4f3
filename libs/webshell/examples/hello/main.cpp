// The smallest application on the shell: one window, one command and one event. Started with
// "--automation" it lets WebKit's WebDriver drive its window.

#include <iostream>

#include "hello_page_assets.h"
#include "webshell/app.h"
#include "webshell/expected.h"

namespace {

// Application state: setup puts it in the store and the greet handler reads it back.
struct Greeter {
  std::string salutation = "Hello";
};

webshell::AppConfig hello_config() {
  return webshell::AppConfig{
      .product_name = "Webshell Hello",
      .version = "1.0.0",
      .description = "A tiny application on the web-view shell",
      .identifier = "org.example.webshell-hello",
      .windows = {{.label = "main", .title = "Hello", .width = 480, .height = 320}},
      .capabilities = {{.identifier = "default",
                        .windows = {"main"},
                        .permissions = {"core:default", "dialog:default"}}},
  };
}

// Returns false only for unknown commands, so the shell answers those; greet is always answered,
// by resolving or rejecting.
bool handle(webshell::AppHandle& app, webshell::Invocation& call) {
  if (call.command != "greet") return false;
  auto* greeter = app.state().try_get<Greeter>();
  // Reached when the setup hook did not put a Greeter into the store.
  if (greeter == nullptr) {
    call.responder.reject(webshell::errors::state_not_managed(call.command));
    return true;
  }
  // When string_arg gives an error, for example a missing "name", that error becomes the
  // rejection.
  auto name = webshell::string_arg(call, "name");
  if (!name) {
    call.responder.reject(name.error());
    return true;
  }
  // With name "Ada" the answer is {"text": "Hello, Ada!"}.
  call.responder.resolve({{"text", greeter->salutation + ", " + *name + "!"}});
  // After answering, every page that listens for "tick" gets the payload 1.
  app.emit("tick", 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto app = webshell::Builder()
                 .plugin_dialog()
                 .allow_automation(webshell::automation_requested(argc, argv))
                 .setup([](webshell::AppHandle& app) -> webshell::Expected<void> {
                   // A false from manage becomes a setup error, which ends the event loop with
                   // exit code 1.
                   if (!app.state().manage(Greeter{})) {
                     return tl::unexpected(std::string("the greeter was set up twice"));
                   }
                   return {};
                 })
                 .invoke_handler(handle)
                 .build({hello_config(), hello_page_assets()});
  // A failed build prints the shell's error text and exits with 1 without running the loop.
  if (!app) {
    std::cerr << "error while running webshell application: " << app.error() << "\n";
    return 1;
  }
  // The exit code from run becomes the process's exit code.
  return (*app)->run();
}
