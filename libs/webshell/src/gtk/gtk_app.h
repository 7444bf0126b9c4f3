#pragma once
// The GTK3 + WebKitGTK back-end: the only files that include the toolkit's headers.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../bridge.h"
#include "webshell/app.h"

namespace webshell {

// One window with its web view; main thread only.
struct WindowHost {
  WindowConfig config;
  bool bridge = false;  // a capability names the window
  std::set<std::string, std::less<>> builtins;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t generation = 0;  // bumped by every new document: old replies go nowhere
  std::map<std::uint64_t, std::string> listeners;  // listener id -> event name
};

struct HeldRequest {
  std::string window;
  std::string message;
};

struct App::Impl : std::enable_shared_from_this<App::Impl> {
  App* owner = nullptr;
  AssetTable assets;
  bool dialog = false;
  bool automation = false;
  SetupHook setup;
  CommandHandler handler;

  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<WindowHost>> windows;
  bool windows_created = false;
  bool ready = false;  // the setup hook has returned
  std::vector<HeldRequest> held;
  int exit_code = 0;
  bool running = false;

  ~Impl();

  void start();
  void create_windows();
  WindowHost* find_window(std::string_view label);
  WindowHost* window_of(WebKitWebView* view);
  // gtk_requests.cpp
  void on_message(WindowHost& host, std::string message);
  void handle(WindowHost& host, bridge::Request request);
  void handle_builtin(WindowHost& host, Invocation& invocation);
  void send_reply(const std::string& window, std::uint64_t generation, std::uint64_t id,
                  const Reply& reply);
  void deliver_event(const std::string& event, const nlohmann::json& payload);

  void on_window_destroyed(WindowHost& host);
  void quit(int code);
};

// gtk_window.cpp
void register_asset_scheme(WebKitWebContext* context, App::Impl& impl);
void create_window_host(App::Impl& impl, WindowHost& host, bool controlled_by_automation);
void run_script(WindowHost& host, const std::string& script);

// gtk_display.cpp: once GTK has opened an X display, a lost connection to it is said on
// standard error before the toolkit ends the process.
void report_display_loss();

// gtk_icon.cpp: the default icon of every window the process opens.
void set_default_window_icon(const WindowIcon& icon);

// gtk_dialog.cpp
void open_folder_picker(GtkWindow* parent, const std::string& title, FolderAnswer answer);
void dialog_open(GtkWindow* parent, const Invocation& invocation);
void dialog_save(GtkWindow* parent, const Invocation& invocation);
void dialog_message(GtkWindow* parent, const Invocation& invocation);

// Runs `work` on the main loop; any thread.
void post_to_main(std::function<void()> work);

}  // namespace webshell
