#include <cstring>
#include <iostream>

#include "gtk_app.h"

namespace webshell {

namespace {

struct SignalData {
  App::Impl* impl;
  WindowHost* host;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& impl = *static_cast<App::Impl*>(data);
  const auto key = bridge::asset_key_of(webkit_uri_scheme_request_get_uri(request));
  const EmbeddedAsset* asset = key ? impl.assets.find(*key) : nullptr;
  if (asset == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s",
                                key ? key->c_str() : webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto bytes = inflate(*asset);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "%s", bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string mime(mime_type_for(asset->key));
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Every navigation, of the top frame or any inner frame, must stay inside the embedded
// assets; new windows are never opened.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  const auto* signal = static_cast<SignalData*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  if (uri != nullptr && bridge::navigation_allowed(uri, signal->impl->assets)) {
    webkit_policy_decision_use(decision);
  } else {
    std::cerr << "webshell: refused navigation to " << (uri ? uri : "(none)") << "\n";
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* signal = static_cast<SignalData*>(data);
  // A new document: its requests start afresh and its predecessor's subscriptions are gone.
  if (event == WEBKIT_LOAD_COMMITTED) {
    ++signal->host->generation;
    signal->host->listeners.clear();
  }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* signal = static_cast<SignalData*>(data);
  WindowHost& host = *signal->host;
  if (host.view == nullptr) return;
  // Only our own page is answered: the top document must be one of our assets.
  const char* uri = webkit_web_view_get_uri(host.view);
  if (uri == nullptr || !bridge::asset_key_of(uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // Over the bound only the front is kept: enough to refuse it by its size and answer its id,
  // and nothing of the rest is copied, held or parsed.
  std::string message(text, strnlen(text, bridge::kMaxRequestBytes + 1));
  g_free(text);
  signal->impl->on_message(host, std::move(message));
}

// A page of text, buttons and a log is drawn on the CPU. Composited rendering through GL costs
// the web process some 85 MB (a GL context, its buffers, Mesa's working memory) and shows the
// page no sooner. Media, WebGL and WebRTC would each start GStreamer or GL later: off.
WebKitSettings* new_page_settings() {
  auto* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  return settings;
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, App::Impl& impl) {
  const std::string scheme(bridge::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &impl, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled so the page may load its script as a module from its own origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void create_window_host(App::Impl& impl, WindowHost& host, bool controlled_by_automation) {
  auto* signal = new SignalData{&impl, &host};
  auto* content = webkit_user_content_manager_new();
  if (host.bridge) {
    const std::string world(bridge::kWorld);
    const std::string page_source(bridge::init_script());
    auto* page_script =
        webkit_user_script_new(page_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_script);
    webkit_user_script_unref(page_script);
    const std::string world_source(bridge::world_script());
    auto* world_script = webkit_user_script_new_for_world(
        world_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, world_script);
    webkit_user_script_unref(world_script);
    const std::string handler(bridge::kMessageHandler);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(on_script_message), signal);
    webkit_user_content_manager_register_script_message_handler_in_world(content, handler.c_str(),
                                                                         world.c_str());
  }

  auto* settings = new_page_settings();
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                           "user-content-manager", content, "settings", settings,
                                           "is-controlled-by-automation",
                                           controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);  // the view holds them
  g_object_unref(content);
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(decide_policy), signal);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), signal);
  g_signal_connect(host.view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  if (controlled_by_automation) {
    // WebDriver ends its session by closing the browsing context.
    g_signal_connect(host.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* signal = static_cast<SignalData*>(data);
                       if (signal->host->window) gtk_widget_destroy(signal->host->window);
                     }),
                     signal);
  }

  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host.window), host.config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(host.window), host.config.width, host.config.height);
  gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
  g_signal_connect_data(
      host.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* signal = static_cast<SignalData*>(data);
        // The view can outlive its window (an automation session holds it): nothing of it may
        // call back into a host that is gone.
        if (auto* view = signal->host->view) {
          g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view),
                                               signal);
          g_signal_handlers_disconnect_by_data(view, signal);
        }
        signal->impl->on_window_destroyed(*signal->host);
      }),
      signal, +[](gpointer data, GClosure*) { delete static_cast<SignalData*>(data); },
      G_CONNECT_DEFAULT);

  webkit_web_view_load_uri(host.view, bridge::url_for(host.config.url).c_str());
  gtk_widget_show_all(host.window);
}

void run_script(WindowHost& host, const std::string& script) {
  if (host.view == nullptr) return;
  webkit_web_view_evaluate_javascript(host.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace webshell
