#pragma once
// The application: a builder that takes the add-ons, the window icon, the setup hook and the
// command handler, builds the application from a Context, and runs the event loop on the main
// thread.
//
// Order at start: the windows are created (their pages start loading), then the setup hook
// runs once on the main thread; requests from the pages are held until it has returned.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include "webshell/expected.h"

#include "webshell/command.h"
#include "webshell/config.h"
#include "webshell/state.h"
#include "webshell/tasks.h"

namespace webshell {

using FolderAnswer = std::function<void(std::optional<std::filesystem::path>)>;

// What setup hooks and command handlers see of the running application.
class AppHandle {
 public:
  explicit AppHandle(AppConfig config)
      : config_(std::move(config)), tasks_(std::make_unique<TaskRuntime>()) {}
  virtual ~AppHandle() = default;
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  const AppConfig& config() const { return config_; }
  StateStore& state() { return state_; }
  TaskRuntime& tasks() { return *tasks_; }

  // Sends an event to every page that listens for it. Any thread; delivered on the main thread.
  virtual void emit(const std::string& event, nlohmann::json payload) = 0;
  // Runs `work` on the main thread. Any thread.
  virtual void dispatch(std::function<void()> work) = 0;
  // The dialog add-on's folder picker, titled `title`: opens on the main thread and answers the
  // chosen folder, or nothing when cancelled, on the main thread. Any thread.
  virtual void pick_folder(std::string title, FolderAnswer answer) = 0;

  // The per-application data folder (see data_dir.h), resolved, not created.
  Expected<std::filesystem::path> app_data_dir() const;

 protected:
  // Finishes the tasks before a derived application goes: they may still emit or dispatch.
  void join_tasks() { tasks_.reset(); }

 private:
  AppConfig config_;
  StateStore state_;
  std::unique_ptr<TaskRuntime> tasks_;
};

// Runs once after the windows exist; an error ends the event loop with exit code 1.
using SetupHook = std::function<Expected<void>(AppHandle&)>;
// True when it knows the command (it has answered, or will); false lets the shell answer with
// its command-not-found error.
using CommandHandler = std::function<bool(AppHandle&, Invocation&)>;

// The icon every window of the application shows: the icon theme's `theme_name` where the
// theme has it (an installed application, which brings its scalable image there too), else
// `png_images`, the encoded images of the sizes the application carries in memory. Images
// that cannot be decoded are skipped; with none left the toolkit's default stays.
struct WindowIcon {
  std::string theme_name;
  std::vector<std::string> png_images;
};

class App;

class Builder {
 public:
  Builder();  // the defaults: no add-ons, no hook, no commands, automation off

  Builder& plugin_dialog();  // the native dialog add-on
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Lets WebKit's WebDriver drive the first window; off unless asked for.
  Builder& allow_automation(bool allowed);
  // Without one the toolkit's default icon stays.
  Builder& window_icon(WindowIcon icon);

  // Builds on the main thread; the error is the shell's text.
  Expected<std::unique_ptr<App>> build(Context context);

 private:
  bool dialog_ = false;
  bool automation_ = false;
  std::optional<WindowIcon> icon_;
  SetupHook setup_;
  CommandHandler handler_;
};

class App final : public AppHandle {
 public:
  ~App() override;

  // Runs the event loop until the last window closes or exit() is called; answers the exit code.
  int run();
  void exit(int code);  // any thread

  void emit(const std::string& event, nlohmann::json payload) override;
  void dispatch(std::function<void()> work) override;
  void pick_folder(std::string title, FolderAnswer answer) override;

  // The toolkit's web view of a window (a WebKitWebView*), for tests and embedders; null when
  // there is no such window yet.
  void* native_web_view(const std::string& label) const;

  struct Impl;

 private:
  friend class Builder;
  explicit App(AppConfig config);
  // Shared so that replies and dispatched work arriving after the app is gone find nothing.
  std::shared_ptr<Impl> impl_;
};

// True when the command line asks for automation ("--automation", as WebKit's WebDriver is told
// to pass in its browser arguments).
bool automation_requested(int argc, const char* const* argv);

}  // namespace webshell
