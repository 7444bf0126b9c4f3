// The builder and the running application: the configuration check, the web context, the main
// loop and its windows. The page's requests are answered in gtk_requests.cpp.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>

#include "gtk_app.h"
#include "gtk_environment.h"
#include "webshell/expected.h"

namespace webshell {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

Expected<void> check_config(const AppConfig& config) {
  if (config.identifier.empty()) return tl::unexpected(std::string("no bundle identifier"));
  if (config.windows.empty()) return tl::unexpected(std::string("no windows configured"));
  for (std::size_t i = 0; i < config.windows.size(); ++i) {
    const auto& window = config.windows[i];
    if (window.label.empty()) return tl::unexpected(std::string("a window has no label"));
    if (window.width <= 0 || window.height <= 0) {
      return tl::unexpected(fmt::format("window {} has no size", window.label));
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (config.windows[j].label == window.label) {
        return tl::unexpected(fmt::format("window label {} used twice", window.label));
      }
    }
  }
  return bridge::check_capabilities(config);
}

// Limits for the memory-pressure monitors of the web and network processes. A page of a few
// buttons and a log settles far below the conservative mark; a long show that grows its log
// reaches it and WebKit drops caches and collects garbage. The kill threshold stays unset: the
// operator's page is never ended on stage for its size.
constexpr guint kProcessMemoryLimitMb = 256;

WebKitMemoryPressureSettings* new_memory_pressure_settings() {
  auto* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kProcessMemoryLimitMb);
  return settings;
}

// Ephemeral: the shell keeps no cookies, caches or storage of its own on disk, so nothing
// appears in the data folder behind the application's back. One local page with no navigation
// needs no memory cache either.
WebKitWebContext* new_web_context() {
  // The network process's limit is process-wide and read when that process starts: set once.
  static const bool network_limited = [] {
    auto* settings = new_memory_pressure_settings();
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
    return true;
  }();
  (void)network_limited;
  auto* data = webkit_website_data_manager_new_ephemeral();
  auto* pressure = new_memory_pressure_settings();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);  // the context holds it
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace

void post_to_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                  delete_posted);
}

bool automation_requested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

// ---- Builder -----------------------------------------------------------------------------

Builder::Builder() = default;

Builder& Builder::plugin_dialog() {
  dialog_ = true;
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::allow_automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

Builder& Builder::window_icon(WindowIcon icon) {
  icon_ = std::move(icon);
  return *this;
}

Expected<std::unique_ptr<App>> Builder::build(Context context) {
  if (auto checked = check_config(context.config); !checked) {
    return tl::unexpected(checked.error());
  }
  // Names the process to the desktop once; later builds in the same process (tests) keep them.
  if (g_get_prgname() == nullptr) g_set_prgname(context.config.identifier.c_str());
  static const bool named = [&] {
    g_set_application_name(context.config.product_name.c_str());
    return true;
  }();
  (void)named;
  // Before GTK and WebKit read the environment; the first build runs before the shell has
  // started any thread of its own.
  prepare_engine_environment();
  if (!gtk_init_check(nullptr, nullptr)) {
    return tl::unexpected(std::string("failed to initialise GTK: cannot open the display"));
  }
  report_display_loss();
  if (icon_) set_default_window_icon(*icon_);

  std::unique_ptr<App> app(new App(context.config));
  auto& impl = *app->impl_;
  impl.owner = app.get();
  impl.assets = context.assets;
  impl.dialog = dialog_;
  impl.automation = automation_;
  impl.setup = setup_;
  impl.handler = handler_;
  impl.web_context = new_web_context();
  register_asset_scheme(impl.web_context, impl);
  if (automation_) {
    webkit_web_context_set_automation_allowed(impl.web_context, TRUE);
    g_signal_connect(
        impl.web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          auto* impl = static_cast<App::Impl*>(data);
          auto* info = webkit_application_info_new();
          webkit_application_info_set_name(info, impl->owner->config().product_name.c_str());
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(
              session, "create-web-view",
              G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                auto* impl = static_cast<App::Impl*>(data);
                impl->create_windows();
                return impl->windows.front()->view;
              }),
              impl);
        }),
        &impl);
  }
  return app;
}

// ---- App ---------------------------------------------------------------------------------

App::App(AppConfig config) : AppHandle(std::move(config)), impl_(std::make_shared<Impl>()) {}

App::~App() {
  join_tasks();
}

int App::run() {
  impl_->running = true;
  impl_->exit_code = 0;
  // Before any socket or page work: the windows and the setup hook come first.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        if (auto impl = static_cast<std::weak_ptr<Impl>*>(data)->lock()) impl->start();
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Impl>(impl_),
      +[](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
  gtk_main();
  impl_->running = false;
  return impl_->exit_code;
}

void App::exit(int code) {
  std::weak_ptr<Impl> weak = impl_;
  post_to_main([weak, code] {
    if (auto impl = weak.lock()) impl->quit(code);
  });
}

void App::dispatch(std::function<void()> work) {
  std::weak_ptr<Impl> weak = impl_;
  post_to_main([weak, work = std::move(work)] {
    if (weak.lock()) work();
  });
}

void App::emit(const std::string& event, nlohmann::json payload) {
  std::weak_ptr<Impl> weak = impl_;
  post_to_main([weak, event, payload = std::move(payload)] {
    if (auto impl = weak.lock()) impl->deliver_event(event, payload);
  });
}

void App::pick_folder(std::string title, FolderAnswer answer) {
  std::weak_ptr<Impl> weak = impl_;
  post_to_main([weak, title = std::move(title), answer = std::move(answer)]() mutable {
    auto impl = weak.lock();
    if (!impl) return;
    if (!impl->dialog) {
      std::cerr << "webshell: the dialog add-on is not registered; no folder picker\n";
      answer(std::nullopt);
      return;
    }
    GtkWindow* parent = impl->windows.empty() || impl->windows.front()->window == nullptr
                            ? nullptr
                            : GTK_WINDOW(impl->windows.front()->window);
    open_folder_picker(parent, title, std::move(answer));
  });
}

void* App::native_web_view(const std::string& label) const {
  const auto* host = impl_->find_window(label);
  return host == nullptr ? nullptr : host->view;
}

// ---- Impl --------------------------------------------------------------------------------

App::Impl::~Impl() {
  for (auto& host : windows) {
    if (host->window != nullptr) {
      GtkWidget* window = host->window;
      host->window = nullptr;
      gtk_widget_destroy(window);
    }
  }
  windows.clear();
  if (web_context != nullptr) g_object_unref(web_context);
}

void App::Impl::start() {
  create_windows();
  if (setup) {
    Expected<void> result;
    try {
      result = setup(*owner);
    } catch (const std::exception& e) {
      result = tl::unexpected(std::string(e.what()));
    }
    if (!result) {
      std::cerr << "webshell: setup failed: " << result.error() << "\n";
      quit(1);
      return;
    }
  }
  ready = true;
  auto waiting = std::move(held);
  held.clear();
  for (auto& request : waiting) {
    if (auto* host = find_window(request.window)) on_message(*host, std::move(request.message));
  }
}

void App::Impl::create_windows() {
  if (windows_created) return;
  windows_created = true;
  const auto& config = owner->config();
  for (std::size_t i = 0; i < config.windows.size(); ++i) {
    auto host = std::make_unique<WindowHost>();
    host->config = config.windows[i];
    host->bridge = bridge::has_capability(config, host->config.label);
    host->builtins = bridge::allowed_builtins(config, host->config.label);
    windows.push_back(std::move(host));
    // WebDriver drives the first window only.
    create_window_host(*this, *windows.back(), automation && i == 0);
  }
}

WindowHost* App::Impl::find_window(std::string_view label) {
  for (auto& host : windows) {
    if (host->config.label == label) return host.get();
  }
  return nullptr;
}

WindowHost* App::Impl::window_of(WebKitWebView* view) {
  for (auto& host : windows) {
    if (host->view == view) return host.get();
  }
  return nullptr;
}

void App::Impl::on_window_destroyed(WindowHost& host) {
  host.window = nullptr;
  host.view = nullptr;
  host.listeners.clear();
  const bool any_left = std::any_of(windows.begin(), windows.end(),
                                    [](const auto& h) { return h->window != nullptr; });
  if (!any_left && running) quit(exit_code);
}

void App::Impl::quit(int code) {
  exit_code = code;
  if (!running) return;
  running = false;
  gtk_main_quit();
}

}  // namespace webshell
