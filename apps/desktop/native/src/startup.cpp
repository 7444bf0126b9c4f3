#include "cuelark/app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cuelark/app/app_config.h"
#include "cuelark/app/commands.h"
#include "cuelark/app/event_sink.h"
#include "cuelark/app/hotkey_startup.h"
#include "cuelark/app/process_stop.h"
#include "webshell/data_dir.h"

namespace cuelark::app {
namespace {

// How the pedal line names the global hot-key facility.
constexpr std::string_view kHotkeyFacility = "X11";

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The compiled-in configuration with its page; refused when the window's page is missing from
// the embedded assets, which only a broken build can cause.
base::Expected<webshell::Context> generate_context(webshell::AssetTable page) {
  webshell::Context context{app_config(), page};
  for (const webshell::WindowConfig& window : context.config.windows) {
    if (page.find(window.url) == nullptr) {
      return tl::unexpected(fmt::format("the page asset {} is not embedded", window.url));
    }
  }
  return context;
}

struct ContextJob {
  webshell::AssetTable page;
  base::Expected<webshell::Context> result = tl::unexpected(std::string());
};

void* run_context_thread(void* data) {
  pthread_setname_np(pthread_self(), "gen-context");
  auto* job = static_cast<ContextJob*>(data);
  job->result = generate_context(job->page);
  return nullptr;
}

// The context is made on a thread of its own and waited for, so its making does not depend on
// the main thread's stack, which the shell's limit sets. The configuration is small: the
// 8 MiB are the usual default for a main thread, not a measured need.
webshell::Context context_on_large_stack(webshell::AssetTable page) {
  ContextJob job{.page = page};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread{};
  const int created = pthread_create(&thread, &attributes, run_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    stop_start(fmt::format("unable to create thread with 8MiB stack: {}",
                           std::generic_category().message(created)));
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    stop_start(fmt::format("the generated application context failed during creation: {}",
                           job.result.error()));
  }
  return std::move(*job.result);
}

std::vector<std::string> window_icon_images(webshell::AssetTable icons) {
  std::vector<std::string> images;
  for (const webshell::EmbeddedAsset& asset : icons.all()) {
    if (auto png = webshell::inflate(asset)) images.push_back(std::move(*png));
  }
  return images;
}

}  // namespace

int run(int argc, const char* const* argv, webshell::AssetTable page,
        webshell::AssetTable window_icons) {
  // While this is the only thread. When the folder cannot be resolved, the set-up stops the
  // start with its own message.
  if (auto data_dir =
          webshell::resolve_app_data_dir(kBundleIdentifier, webshell::current_data_dir_sources())) {
    set_hotkey_data_folder(*data_dir);
  }
  webshell::Builder builder;
  builder.plugin_dialog()
      .setup(setup_app)
      .invoke_handler(handle_command)
      .allow_automation(webshell::automation_requested(argc, argv))
      // The installed app's theme icon brings the scalable image; run from its build, the
      // window shows the images compiled in.
      .window_icon({.theme_name = std::string(kBundleIdentifier),
                    .png_images = window_icon_images(window_icons)});
  auto built = builder.build(context_on_large_stack(page));
  if (!built) {
    stop_start(fmt::format("error while running webshell application: {}", built.error()));
  }
  // Kept for the life of the process, never torn down: the pedal callback still sends its
  // events through it after the loop ends, and tearing it down would wait for every task,
  // a folder picker that is still open included, which never answers once the window is gone.
  webshell::App& app = *built->release();
  return app.run();
}

base::Expected<void> setup_app(webshell::AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) stop_start(fmt::format("app data dir: {}", data_dir.error()));

  auto controller = ShowController::with_data_root(*data_dir);
  if (!controller) {
    stop_start(fmt::format("init show controller: {}", controller.error().debug_text()));
  }
  auto shared = std::make_shared<ControllerMutex>(std::move(*controller));

  // Before the state exists: the pedal callback keeps its own reference to the controller.
  HotkeyRuntime runtime = try_start_hotkeys(shell_event_sink(app), *data_dir, shared);
  std::cerr << pedal_start_line(runtime) << std::flush;

  const bool managed = app.state().manage(AppState{
      .data_dir = std::move(*data_dir),
      .controller = std::move(shared),
      .hotkey = std::make_unique<HotkeyRuntimeMutex>(std::move(runtime)),
  });
  if (!managed) return tl::unexpected(std::string("the application state was set up twice"));
  return {};
}

std::string pedal_start_line(const HotkeyRuntime& runtime) {
  if (runtime.active) return fmt::format("Foot pedal hotkeys started ({})\n", kHotkeyFacility);
  if (runtime.error) return fmt::format("Foot pedal hotkeys not started: {}\n", *runtime.error);
  return {};
}

}  // namespace cuelark::app
