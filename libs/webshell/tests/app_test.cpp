// The shell with its real window under Xvfb: the page is served, the bridge answers, events
// arrive, navigation is held in, the native dialogs open and close, and the window icon is set.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "bridge_page_assets.h"
#include "cuelark/testing/temp_dir.h"
#include "webshell/app.h"
#include "webshell/expected.h"

namespace {

using nlohmann::json;
using webshell::App;
using webshell::AppHandle;
using webshell::Invocation;

// Runs the default GLib main context, blocking in each iteration until a source is dispatched, and
// checks `done` before each one. Page replies, dispatched work and dialog responses all arrive
// through this loop, so every wait in these tests goes through here. If `done` never turns true,
// the test hangs.
void pump_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

WebKitWebView* view_of(App& app) {
  // Casts whatever native view window "main" reports. wait_for_page tests the result for null, so
  // it can be called before the window exists.
  return WEBKIT_WEB_VIEW(app.native_web_view("main"));
}

// Runs an async function body in the page of window "main" and answers its result as JSON.
json page(App& app, const std::string& body) {
  // Lives on this function's stack and is handed to the callback as its data. This is sound only
  // because pump_until below does not return until the callback has set `done`.
  struct Outcome {
    bool done = false;
    std::string json_text;
    std::string error;
  } outcome;
  // The body is run as the body of an async function, so `await` and `return` work inside it. It
  // gets no arguments, the default world, no source URI and no cancellable.
  webkit_web_view_call_async_javascript_function(
      view_of(app), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A null value means the script threw or the call failed. The message is copied into the
        // outcome before the GError is freed.
        if (value == nullptr) {
          outcome->error = error->message;
          g_error_free(error);
        } else {
          // undefined has no JSON form, so a body with no `return` answers "null" and callers get
          // a JSON null. A null from jsc_value_to_json is mapped the same way.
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
  // Marks the test failed but keeps going. Returning a JSON null lets the caller's own expectation
  // fail, instead of parsing an empty string.
  if (!outcome.error.empty()) {
    ADD_FAILURE() << "page script failed: " << outcome.error << "\n" << body;
    return nullptr;
  }
  return json::parse(outcome.json_text);
}

void wait_for_page(App& app) {
  // Waits until the view exists and has finished loading. It then awaits the page's own
  // window.earlyReply, so the page's first request has settled before any test body runs.
  pump_until([&] { return view_of(app) != nullptr && !webkit_web_view_is_loading(view_of(app)); });
  page(app, "await window.earlyReply; return 0;");
}

// By default, window "main" is granted the core and dialog permission sets.
webshell::AppConfig test_config(std::vector<std::string> permissions = {"core:default",
                                                                        "dialog:default"}) {
  webshell::AppConfig config{
      .product_name = "Shell Test",
      .version = "0.0.1",
      .description = "test",
      .identifier = "org.example.webshell-test",
      .windows = {{.label = "main", .title = "Shell Test", .width = 640, .height = 480}},
      .capabilities = {},
  };
  // An empty list creates no capability at all, so no capability names window "main".
  // AWindowThatNoCapabilityNamesHasNoBridge relies on this.
  if (!permissions.empty()) {
    config.capabilities = {
        {.identifier = "default", .windows = {"main"}, .permissions = std::move(permissions)}};
  }
  return config;
}

// Returns true when it answers the command, and false to let the shell report "command <name> not
// found". Names are compared exactly, so "Echo" falls through.
bool test_commands(AppHandle& app, Invocation& call) {
  const auto& cmd = call.command;
  if (cmd == "early") {
    call.responder.resolve("early ok");
  } else if (cmd == "echo") {
    call.responder.resolve(call.args);
  } else if (cmd == "needs_text") {
    const auto text = webshell::string_arg(call, "text");
    // string_arg yields either the string or an error text. The error is passed through unchanged
    // as the rejection, and the test checks it for both a missing key and a key that is not a
    // string.
    text ? call.responder.resolve(*text) : call.responder.reject(text.error());
  } else if (cmd == "exact") {
    // Sent as raw JSON text. The test checks that the key order and a "</script>" inside a string
    // reach the page unchanged.
    call.responder.resolve_json(R"({"ok":true,"message":"✓ Pedal Next\n</script>","status":""})");
  } else if (cmd == "from_worker") {
    // The responder is captured by copy, so the reply is sent from a task thread after this
    // handler has already returned.
    app.tasks().spawn([responder = call.responder] { responder.resolve("from a worker"); });
  } else if (cmd == "throws") {
    // The shell turns the exception into the rejection "command throws failed".
    throw std::runtime_error("fault");
  } else if (cmd == "emit_from_thread") {
    // The emits run on a second thread. It is joined before the reply, so all four events were
    // emitted before the page's invoke settles. The "tock" between the ticks checks that listeners
    // are filtered by event name.
    std::thread emitter([&app] {
      app.emit("tick", "one");
      app.emit("tock", "ignored by tick listeners");
      app.emit("tick", json{{"n", 2}});
      app.emit("tick", "✓ three");
    });
    emitter.join();
    call.responder.resolve(nullptr);
  } else if (cmd == "emit_pair") {
    // Emitted after the page has unlistened its tick handler. The "tock" that follows is the
    // barrier the page waits for, since by then the tick would have arrived too.
    app.emit("tick", "after unlisten");
    app.emit("tock", "barrier");
    call.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

// Packs the config with the bridge page assets. On failure it marks the test failed and returns
// null, which is why callers ASSERT_TRUE on the result.
std::unique_ptr<App> build(webshell::Builder& builder, webshell::AppConfig config = test_config()) {
  auto app = builder.build({std::move(config), bridge_page_assets()});
  if (!app) {
    ADD_FAILURE() << app.error();
    return nullptr;
  }
  return std::move(*app);
}

// Runs `body` once the page has loaded, then ends the loop.
void run_with_page(App& app, const std::function<void()>& body) {
  // Queued work only starts once run() drives the loop. exit(0) from inside it is what makes run()
  // return, and the test expects that code.
  app.dispatch([&] {
    wait_for_page(app);
    body();
    app.exit(0);
  });
  EXPECT_EQ(app.run(), 0);
}

TEST(ShellWindow, SetupRunsOnceAfterTheWindowAndBeforeAnyRequest) {
  int setups = 0;
  bool window_existed = false;
  bool setup_returned = false;
  std::vector<bool> early_calls_saw_setup_done;
  // Set after build but before run. The setup hook only runs inside run(), so the pointer is valid
  // when the hook reads it.
  App* running = nullptr;
  webshell::Builder builder;
  builder.invoke_handler([&](AppHandle& app, Invocation& call) {
    if (call.command == "early") early_calls_saw_setup_done.push_back(setup_returned);
    return test_commands(app, call);
  });
  builder.setup([&](AppHandle&) -> webshell::Expected<void> {
    ++setups;
    // Checks that the window's view already exists when setup is called.
    window_existed = running->native_web_view("main") != nullptr;
    // Let the page load and send its first request while the hook still runs.
    pump_until([&] { return !webkit_web_view_is_loading(view_of(*running)); });
    // Drains every pending source without blocking. If the shell handled requests during setup,
    // the page's "early" request would reach the handler here, while setup_returned is still
    // false.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Queued from inside setup, so it runs only after the hook has returned. By then the early
    // request must have been answered.
    running->dispatch([&] {
      EXPECT_EQ(page(*running, "return await window.earlyReply;"), "early ok");
      running->exit(0);
    });
    // Set as the hook's last step. Any "early" call handled before this point would record false.
    setup_returned = true;
    return {};
  });
  auto app = build(builder);
  ASSERT_TRUE(app);
  running = app.get();
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(setups, 1);
  EXPECT_TRUE(window_existed);
  // Exactly one early call, made after setup returned.
  EXPECT_EQ(early_calls_saw_setup_done, std::vector<bool>{true});
}

TEST(ShellWindow, AFailingSetupEndsTheLoopWithExitCodeOne) {
  webshell::Builder builder;
  builder.setup([](AppHandle&) -> webshell::Expected<void> {
    return tl::unexpected(std::string("no data folder"));
  });
  auto app = build(builder);
  ASSERT_TRUE(app);
  // The failing setup alone ends the loop with code 1; nothing calls exit.
  EXPECT_EQ(app->run(), 1);
}

TEST(ShellWindow, RequestsGetTheirRepliesOrTheShellsErrors) {
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    const json results = page(*app, R"JS(
      const invoke = window.__WEBSHELL__.core.invoke;
      const settle = (p) => p.then((value) => ({ value }),
          (e) => ({ error: e instanceof Error ? e.message : 'not an Error: ' + e }));
      const exact = await invoke('exact');
      return {
        echo: await settle(invoke('echo', { text: '✓ Pedal Next', n: 3, list: [1, null] })),
        noArgs: await settle(invoke('echo')),
        unknown: await settle(invoke('no_such_command')),
        wrongCase: await settle(invoke('Echo')),
        missing: await settle(invoke('needs_text')),
        invalid: await settle(invoke('needs_text', { text: 7 })),
        notAnObject: await settle(invoke('echo', [1, 2])),
        worker: await settle(invoke('from_worker')),
        throws: await settle(invoke('throws')),
        exactKeys: Object.keys(exact),
        exactMessage: exact.message,
      };
    )JS");
    // Arguments are handed to the handler as JSON and echoed back intact, including the null and
    // the non-ASCII text.
    EXPECT_EQ(results["echo"]["value"],
              (json{{"text", "✓ Pedal Next"}, {"n", 3}, {"list", {1, nullptr}}}));
    // Invoking with no arguments gives the handler an empty object, not null.
    EXPECT_EQ(results["noArgs"]["value"], json::object());
    EXPECT_EQ(results["unknown"]["error"], "command no_such_command not found");
    EXPECT_EQ(results["wrongCase"]["error"], "command Echo not found");
    EXPECT_EQ(results["missing"]["error"], "command needs_text missing required key text");
    EXPECT_EQ(results["invalid"]["error"],
              "invalid args `text` for command `needs_text`: expected a string");
    // Arguments that are not an object are refused before the handler is called.
    EXPECT_EQ(results["notAnObject"]["error"], "arguments of command echo must be an object");
    EXPECT_EQ(results["worker"]["value"], "from a worker");
    EXPECT_EQ(results["throws"]["error"], "command throws failed");
    EXPECT_EQ(results["exactKeys"], (json{"ok", "message", "status"}));
    EXPECT_EQ(results["exactMessage"], "✓ Pedal Next\n</script>");
  });
}

TEST(ShellWindow, EventsEmittedFromAnotherThreadReachTheirListenersInOrder) {
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    const json results = page(*app, R"JS(
      const shell = window.__WEBSHELL__;
      const ticks = [];
      const tocks = [];
      const untilTocks = (n) => new Promise((resolve) => {
        const check = () => (tocks.length >= n ? resolve() : setTimeout(check, 5));
        check();
      });
      const unlistenTick = await shell.event.listen('tick', (e) => ticks.push(e));
      await shell.event.listen('tock', (e) => tocks.push(e.payload));
      await shell.core.invoke('emit_from_thread');
      await untilTocks(1);
      const before = ticks.length;
      unlistenTick();
      await shell.core.invoke('emit_pair');
      await untilTocks(2);
      return { ticks, before, after: ticks.length, tocks };
    )JS");
    // Tick listeners get the whole event object, with its name and payload. They arrive in emit
    // order, and the interleaved "tock" is absent.
    EXPECT_EQ(results["ticks"], (json{{{"event", "tick"}, {"payload", "one"}},
                                      {{"event", "tick"}, {"payload", {{"n", 2}}}},
                                      {{"event", "tick"}, {"payload", "✓ three"}}}));
    // Because the page waited for the "barrier" tock, the unlistened tick has already had its
    // chance to arrive.
    EXPECT_EQ(results["after"], results["before"]) << "an unlistened handler was called";
    EXPECT_EQ(results["tocks"], (json{"ignored by tick listeners", "barrier"}));
  });
}

TEST(ShellWindow, BuiltinsFollowTheWindowsCapabilities) {
  webshell::Builder builder;
  // The dialog plugin is registered, but the config below grants only core:default.
  builder.plugin_dialog().invoke_handler(test_commands);
  auto app = build(builder, test_config({"core:default"}));
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    const json results = page(*app, R"JS(
      const shell = window.__WEBSHELL__;
      const settle = (p) => p.then((value) => ({ value }), (e) => ({ error: e.message }));
      return {
        open: await settle(shell.core.invoke('plugin:dialog|open', {})),
        message: await settle(shell.core.invoke('plugin:dialog|message', { message: 'x' })),
        other: await settle(shell.core.invoke('plugin:fs|read_file', {})),
        badEvent: await settle(shell.event.listen('two words', () => {})),
      };
    )JS");
    // A registered command outside the window's permissions is refused as "not allowed"; an
    // unregistered plugin command is "not found". Event names are checked against a character set
    // before any listener is added.
    EXPECT_EQ(results["open"]["error"], "plugin:dialog|open not allowed on window main");
    EXPECT_EQ(results["message"]["error"], "plugin:dialog|message not allowed on window main");
    EXPECT_EQ(results["other"]["error"], "command plugin:fs|read_file not found");
    EXPECT_EQ(results["badEvent"]["error"],
              "invalid args `event` for command `plugin:event|listen`: expected letters, digits, "
              "'-', '/', ':' or '_'");
  });
}

TEST(ShellWindow, AWindowThatNoCapabilityNamesHasNoBridge) {
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  // An empty permission list leaves window "main" without any capability.
  auto app = build(builder, test_config({}));
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    // Without a capability, the page gets no bridge object at all. The page's early request
    // reports "no bridge".
    EXPECT_EQ(page(*app, "return typeof window.__WEBSHELL__;"), "undefined");
    EXPECT_EQ(page(*app, "return await window.earlyReply;"), "no bridge");
  });
}

TEST(ShellWindow, OnlyTheTopPageIsAnsweredNotAFrameInIt) {
  std::vector<json> recorded;
  webshell::Builder builder;
  builder.invoke_handler([&](AppHandle& app, Invocation& call) {
    // Every command except "record" goes to the usual handler, so any stray "record" from the
    // frame would be logged.
    if (call.command != "record") return test_commands(app, call);
    recorded.push_back(call.args);
    call.responder.resolve("recorded");
    return true;
  });
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    const json results = page(*app, R"JS(
      const frame = document.createElement('iframe');
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
      frame.src = '/frame.html';
      document.body.append(frame);
      await loaded;
      // Requests reach the shell in the order they were sent: once this one is answered, the
      // frame's would have been handled too.
      const echo = await window.__WEBSHELL__.core.invoke('echo', { after: 'frame' });
      return { url: frame.contentWindow.location.href, attempts: frame.contentWindow.attempts, echo };
    )JS");
    // The frame loads from the app's own asset origin, yet the frame's own script found no bridge
    // object and no channel.
    EXPECT_EQ(results["url"], "webshell://app/frame.html");
    EXPECT_EQ(results["attempts"]["shell"], "undefined");
    EXPECT_EQ(results["attempts"]["channel"], "none");
    EXPECT_EQ(results["echo"], (json{{"after", "frame"}}));
    // Empty even though the echo after the frame was answered, so no request from the frame
    // reached a handler.
    EXPECT_EQ(recorded, std::vector<json>{}) << "a command ran for the frame";
    EXPECT_EQ(page(*app, "return await window.__WEBSHELL__.core.invoke('record', {from: 'top'});"),
              "recorded");
    EXPECT_EQ(recorded, (std::vector<json>{json{{"from", "top"}}}));
  });
}

TEST(ShellWindow, AssetsAreServedWithTheirMimeTypes) {
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    const json results = page(*app, R"JS(
      const script = await fetch('/main.js');
      const doc = await fetch('/index.html');
      let missing = 'served';
      try { await fetch('/missing.js'); } catch (e) { missing = 'refused'; }
      return {
        url: location.href,
        documentType: document.contentType,
        moduleRan: window.moduleLoaded === true,
        scriptType: script.headers.get('content-type'),
        scriptBody: await script.text(),
        docType: doc.headers.get('content-type'),
        title: document.getElementById('title').textContent,
        missing,
      };
    )JS");
    EXPECT_EQ(results["url"], "webshell://app/index.html");
    EXPECT_EQ(results["documentType"], "text/html");
    EXPECT_EQ(results["moduleRan"], true);
    EXPECT_EQ(results["scriptType"], "text/javascript");
    EXPECT_EQ(results["scriptBody"], "window.moduleLoaded = true;\n");
    EXPECT_EQ(results["docType"], "text/html");
    EXPECT_EQ(results["title"], "Bridge");
    // A key with no asset makes fetch reject outright, rather than answer with an error status.
    EXPECT_EQ(results["missing"], "refused");
  });
}

TEST(ShellWindow, AutomationIsOffUnlessAskedFor) {
  const char* plain[] = {"app"};
  const char* asked[] = {"app", "--verbose", "--automation"};
  // The flag is found anywhere in argv, not only as the first argument.
  EXPECT_FALSE(webshell::automation_requested(1, plain));
  EXPECT_TRUE(webshell::automation_requested(3, asked));

  // Builds one app without automation and one with it. Both the web context and the view must
  // report the same setting.
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    webshell::Builder builder;
    builder.invoke_handler(test_commands);
    if (allowed) builder.allow_automation(true);
    auto app = build(builder);
    ASSERT_TRUE(app);
    run_with_page(*app, [&] {
      EXPECT_EQ(
          webkit_web_context_is_automation_allowed(webkit_web_view_get_context(view_of(*app))),
          allowed);
      EXPECT_EQ(webkit_web_view_is_controlled_by_automation(view_of(*app)), allowed);
    });
  }
}

// Sees every navigation decision, whoever handles it.
struct NavigationWatch {
  // URIs of every navigation decision seen, in the order WebKit asked about them.
  std::vector<std::string> asked;
  // Id of the emission hook, needed to remove it again.
  gulong hook = 0;

  NavigationWatch() {
    // Taking and dropping a class reference initializes WebKitWebView's class, so g_signal_lookup
    // finds "decide-policy" before any view is created.
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));  // its signals exist from here
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // An emission hook sees every emission of the signal on any WebKitWebView, before and
    // regardless of the handlers that decide. So the watch records navigations that the shell
    // refuses.
    hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
          auto* watch = static_cast<NavigationWatch*>(data);
          // params[0] is the emitting view and params[1] the policy decision. Response decisions
          // and new-window decisions are skipped by the type check below.
          auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
          if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            watch->asked.emplace_back(
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
          }
          // Returning TRUE keeps the hook installed for later emissions.
          return TRUE;
        },
        this, nullptr);
  }
  ~NavigationWatch() {
    // The hook holds `this` as its data, so it must be removed before the watch is destroyed.
    g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), hook);
  }
  bool saw(const std::string& uri) const {
    return std::find(asked.begin(), asked.end(), uri) != asked.end();
  }
};

TEST(ShellWindow, NavigationLeavingTheEmbeddedAssetsIsRefused) {
  NavigationWatch watch;
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    struct Case {
      const char* how;
      const char* target;
      bool asks_policy;  // false: the engine refuses it before anyone is asked
    };
    const Case cases[] = {
        {"location.href = '%s';", "https://example.net/", true},
        {"location.assign('%s');", "https://example.com/", true},
        {"const f = document.createElement('iframe'); f.src = '%s'; document.body.append(f);",
         "https://example.org/frame", true},
        {"location.href = '%s';", "webshell://app/not-an-asset.html", true},
        {"location.href = '%s';", "file:///etc/hostname", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      std::string script = c.how;
      // Replaces the first "%s" with the target. For example, "location.href = '%s';" becomes an
      // assignment of the target URI.
      script.replace(script.find("%s"), 2, c.target);
      script += " return 0;";
      page(*app, script);
      // Waits until WebKit has asked about the target, so the refusal has already happened before
      // the page's URI is checked.
      if (c.asks_policy) pump_until([&] { return watch.saw(c.target); });
      // The page is still ours and still answered.
      EXPECT_EQ(page(*app,
                     "return (await window.__WEBSHELL__.core.invoke('echo', "
                     "{at: location.href})).at;"),
                "webshell://app/index.html");
      EXPECT_STREQ(webkit_web_view_get_uri(view_of(*app)), "webshell://app/index.html");
    }
    // window.open answers null when the new window is refused.
    EXPECT_EQ(page(*app, "return window.open('https://example.org/popup') === null;"), true);
  });
}

// Returns the first visible toplevel that `match` accepts. Hidden windows are skipped, so a dialog
// that has closed is not matched again. Only the list itself is freed, not the windows in it.
GtkWindow* find_toplevel(const std::function<bool(GtkWindow*)>& match) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = all; w != nullptr && found == nullptr; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && match(window)) found = window;
  }
  g_list_free(all);
  return found;
}

// Pumps until a visible file chooser with exactly this title is shown; it hangs if none appears.
GtkWindow* wait_for_chooser(const char* title) {
  GtkWindow* chooser = nullptr;
  pump_until([&] {
    chooser = find_toplevel([&](GtkWindow* w) {
      return GTK_IS_FILE_CHOOSER_DIALOG(w) && g_strcmp0(gtk_window_get_title(w), title) == 0;
    });
    return chooser != nullptr;
  });
  return chooser;
}

TEST(ShellWindow, TheFolderPickerAnswersNothingOrTheChosenFolder) {
  cuelark::testing::TempDir temp;
  const auto folder = temp / "Show";
  std::filesystem::create_directories(folder);
  webshell::Builder builder;
  builder.plugin_dialog().invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    std::vector<std::optional<std::filesystem::path>> answers;
    bool on_main_thread = true;
    // Every answer is checked against this thread, which runs the main loop.
    const auto main_thread = std::this_thread::get_id();
    auto record = [&](std::optional<std::filesystem::path> chosen) {
      on_main_thread = on_main_thread && std::this_thread::get_id() == main_thread;
      answers.push_back(std::move(chosen));
    };

    // Asked from a worker thread, as an asynchronous command does.
    std::thread([&] { app->pick_folder("Choose MP3/WAV folder", record); }).join();
    GtkWindow* chooser = wait_for_chooser("Choose MP3/WAV folder");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // Cancelling answers with no path.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    pump_until([&] { return answers.size() == 1; });

    app->pick_folder("Choose MP3/WAV folder", record);
    chooser = wait_for_chooser("Choose MP3/WAV folder");
    // The folder change is applied asynchronously, so the chooser is polled until it reports the
    // new folder before accepting.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    pump_until([&] {
      char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
      const bool there = current != nullptr && folder == current;
      g_free(current);
      return there;
    });
    // Accepting with no file selected is expected to answer the current folder.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    pump_until([&] { return answers.size() == 2; });

    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(answers[1], folder);
    // The answer is delivered on the main thread, even for the request made from a worker.
    EXPECT_TRUE(on_main_thread);
  });
}

TEST(ShellWindow, ThePageCanShowAMessageThroughTheDialogAddOn) {
  webshell::Builder builder;
  builder.plugin_dialog().invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    // The promise is stored and not awaited, so the script returns while the dialog is still open.
    page(*app, R"JS(
      window.messageDone = window.__WEBSHELL__.core.invoke('plugin:dialog|message',
          { message: '<b>%s</b> literal', title: 'Notice' });
      return 0;
    )JS");
    GtkWindow* dialog = nullptr;
    pump_until([&] {
      dialog = find_toplevel([](GtkWindow* w) {
        return GTK_IS_MESSAGE_DIALOG(w) && g_strcmp0(gtk_window_get_title(w), "Notice") == 0;
      });
      return dialog != nullptr;
    });
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    // The text is shown as given: neither the markup nor the "%s" is interpreted.
    EXPECT_STREQ(text, "<b>%s</b> literal");
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The message command resolves to null once the dialog is dismissed.
    EXPECT_EQ(page(*app, "return await window.messageDone;"), nullptr);
  });
}

// A square PNG of `size` pixels, as an application would carry it.
std::string png_of_size(int size) {
  // An RGB image with alpha and 8 bits per sample. gdk_pixbuf_fill needs that alpha channel to
  // fill every pixel.
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(image, 0x3366ccff);
  gchar* bytes = nullptr;
  gsize length = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr);
  g_object_unref(image);
  // A failed save yields an empty string, which would not decode as an image.
  std::string png = saved ? std::string(bytes, length) : std::string();
  g_free(bytes);
  return png;
}

// Collects the width of each image in GTK's default icon list. A set drops duplicate widths, and
// the list is freed without the images.
std::set<int> default_icon_sizes() {
  std::set<int> sizes;
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* item = icons; item != nullptr; item = item->next) {
    sizes.insert(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
  }
  g_list_free(icons);
  return sizes;
}

// The theme's icon where the theme has the name (an installed application); else the images,
// the ones that decode.
TEST(ShellWindow, TheWindowIconIsTheThemesWhereItHasItElseTheImages) {
  const cuelark::testing::TempDir themes;
  // Written in the hicolor theme's folder layout, so that once the folder is on the search path
  // the theme knows the name.
  cuelark::testing::write_file(themes / "hicolor/48x48/apps/webshell-test-icon.png",
                               png_of_size(48));
  webshell::Builder themed;
  themed.window_icon({.theme_name = "webshell-test-icon", .png_images = {png_of_size(16)}});
  auto first = build(themed);
  ASSERT_TRUE(first);
  // The folder is not on the theme's search path yet, so the name is unknown and no icon name is
  // set.
  EXPECT_STREQ(gtk_window_get_default_icon_name(), nullptr);
  // Builds made after this can find the name in the theme.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), themes.path().c_str());
  auto second = build(themed);
  ASSERT_TRUE(second);
  EXPECT_STREQ(gtk_window_get_default_icon_name(), "webshell-test-icon");

  webshell::Builder unthemed;
  // "not a PNG" fails to decode and is dropped, leaving only the 16 and 32 pixel images as default
  // icons.
  unthemed.window_icon({.theme_name = "webshell-no-such-icon",
                        .png_images = {png_of_size(16), "not a PNG", png_of_size(32)}});
  auto third = build(unthemed);
  ASSERT_TRUE(third);
  EXPECT_EQ(default_icon_sizes(), (std::set<int>{16, 32}));
}

}  // namespace
