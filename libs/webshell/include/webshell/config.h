#pragma once
// The application's compiled-in configuration: product, windows and what each window's page
// may ask of the shell's built-in commands.

#include <string>
#include <vector>

#include "webshell/assets.h"

namespace webshell {

struct WindowConfig {
  std::string label;  // the window's name in capabilities and in requests, e.g. "main"
  std::string title;
  int width = 800;  // logical pixels
  int height = 600;
  std::string url = "/index.html";  // an asset key
};

// Grants the windows it names the built-in commands of its permissions: "core:default" (event
// subscription), "dialog:default" (the dialog add-on's open, save and message), or single
// ones such as "dialog:allow-open". A window that no capability names gets no bridge at all.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string description;
  std::string identifier;  // reverse-DNS bundle identifier; names the data folder
  std::vector<WindowConfig> windows;
  std::vector<Capability> capabilities;
};

// What an application is built from: its configuration and its page.
struct Context {
  AppConfig config;
  AssetTable assets;
};

}  // namespace webshell
