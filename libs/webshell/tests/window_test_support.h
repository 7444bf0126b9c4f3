/*
 * Builds an App from a Builder with a small config and the bridge page assets, then runs it:
 * run_with_page dispatches a body that waits for the page, runs, and exits the loop. page() runs
 * script in window "main" and spins the GLib main context until WebKit's callback fires.
 * test_commands answers the commands the page scripts call, both inline and from other threads.
 */
#pragma once
// What the window tests share: a shell built on the bridge test page, run until the page has
// loaded, with scripts run in that page and their results answered as JSON.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge_page_assets.h"
#include "webshell/app.h"
#include "webshell/expected.h"

namespace shell_window {

using nlohmann::json;
using webshell::App;
using webshell::AppHandle;
using webshell::Invocation;

// Runs blocking iterations of the default main context and never returns if done stays false.
inline void pump_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

inline WebKitWebView* view_of(App& app) {
  return WEBKIT_WEB_VIEW(app.native_web_view("main"));
}

// Runs an async function body in the page of window "main" and answers its result as JSON.
inline json page(App& app, const std::string& body) {
  // Lives on page's stack and is written through the callback's data pointer. This is sound
  // because page doesn't return until done is set.
  struct Outcome {
    bool done = false;
    std::string json_text;
    std::string error;
  } outcome;
  // Length -1 means the body is NUL-terminated. The null arguments are the argument dictionary,
  // the script world, the source URI and the cancellable.
  webkit_web_view_call_async_javascript_function(
      view_of(app), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          outcome->error = error->message;
          g_error_free(error);
        } else {
          char* text =
              jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
          outcome->json_text = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        }
        outcome->done = true;
      },
      &outcome);
  pump_until([&] { return outcome.done; });
  if (!outcome.error.empty()) {
    ADD_FAILURE() << "page script failed: " << outcome.error << "\n" << body;
    // The failure is recorded and the test goes on with a null JSON value.
    return nullptr;
  }
  return json::parse(outcome.json_text);
}

inline void wait_for_page(App& app) {
  // The loop waits until the view exists and has stopped loading, then waits on the page's
  // window.earlyReply promise.
  pump_until([&] { return view_of(app) != nullptr && !webkit_web_view_is_loading(view_of(app)); });
  page(app, "await window.earlyReply; return 0;");
}

// An empty permission list gives "main" no capability at all.
inline webshell::AppConfig test_config(std::vector<std::string> permissions = {"core:default",
                                                                               "dialog:default"}) {
  webshell::AppConfig config{
      .product_name = "Shell Test",
      .version = "0.0.1",
      .description = "test",
      .identifier = "org.example.webshell-test",
      .windows = {{.label = "main", .title = "Shell Test", .width = 640, .height = 480}},
      .capabilities = {},
  };
  if (!permissions.empty()) {
    config.capabilities = {
        {.identifier = "default", .windows = {"main"}, .permissions = std::move(permissions)}};
  }
  return config;
}

// Returns false for names it doesn't know.
inline bool test_commands(AppHandle& app, Invocation& call) {
  const auto& cmd = call.command;
  if (cmd == "early") {
    call.responder.resolve("early ok");
  } else if (cmd == "echo") {
    call.responder.resolve(call.args);
  } else if (cmd == "needs_text") {
    const auto text = webshell::string_arg(call, "text");
    text ? call.responder.resolve(*text) : call.responder.reject(text.error());
  } else if (cmd == "exact") {
    // The non-ASCII mark and the "</script>" sequence let tests check that resolve_json text
    // reaches the page unchanged.
    call.responder.resolve_json(R"({"ok":true,"message":"✓ Pedal Next\n</script>","status":""})");
  } else if (cmd == "from_worker") {
    // The copied responder resolves from a worker thread, after the handler has returned.
    app.tasks().spawn([responder = call.responder] { responder.resolve("from a worker"); });
  } else if (cmd == "throws") {
    throw std::runtime_error("fault");
  } else if (cmd == "emit_from_thread") {
    // Joined before replying, so all four emits are issued before the reply.
    std::thread emitter([&app] {
      app.emit("tick", "one");
      app.emit("tock", "ignored by tick listeners");
      app.emit("tick", json{{"n", 2}});
      app.emit("tick", "✓ three");
    });
    emitter.join();
    call.responder.resolve(nullptr);
  } else if (cmd == "emit_pair") {
    app.emit("tick", "after unlisten");
    app.emit("tock", "barrier");
    call.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

// On failure it records the error and returns nullptr, so callers must check the result.
inline std::unique_ptr<App> build(webshell::Builder& builder,
                                  webshell::AppConfig config = test_config()) {
  auto app = builder.build({std::move(config), bridge_page_assets()});
  if (!app) {
    ADD_FAILURE() << app.error();
    return nullptr;
  }
  return std::move(*app);
}

// Runs `body` once the page has loaded, then ends the loop.
inline void run_with_page(App& app, const std::function<void()>& body) {
  // The body is dispatched to run inside the loop that app.run starts below. wait_for_page pumps
  // that same context from inside it.
  app.dispatch([&] {
    wait_for_page(app);
    body();
    // Ends the loop with code 0, which is the value app.run is expected to return.
    app.exit(0);
  });
  EXPECT_EQ(app.run(), 0);
}

}  // namespace shell_window
