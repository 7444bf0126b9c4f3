// The shell with its real window under Xvfb: setup runs before any request, the bridge answers
// the top page (and only it) as the window's capabilities allow, and events arrive in order.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "window_test_support.h"

namespace shell_window {
namespace {

// setup runs during run, not during build: running is set only after build, and setup already uses
// it. The page loads while setup runs and sends its early request, which the handler must see only
// after setup has returned; the dispatched check then ends the loop.
TEST(ShellWindow, SetupRunsOnceAfterTheWindowAndBeforeAnyRequest) {
  int setups = 0;
  bool window_existed = false;
  bool setup_returned = false;
  std::vector<bool> early_calls_saw_setup_done;
  App* running = nullptr;
  webshell::Builder builder;
  builder.invoke_handler([&](AppHandle& app, Invocation& call) {
    if (call.command == "early") early_calls_saw_setup_done.push_back(setup_returned);
    return test_commands(app, call);
  });
  builder.setup([&](AppHandle&) -> webshell::Expected<void> {
    ++setups;
    window_existed = running->native_web_view("main") != nullptr;
    // Let the page load and send its first request while the hook still runs.
    pump_until([&] { return !webkit_web_view_is_loading(view_of(*running)); });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Queued from inside setup and expected to run after it returns; it awaits the early reply and
    // ends the loop with 0.
    running->dispatch([&] {
      EXPECT_EQ(page(*running, "return await window.earlyReply;"), "early ok");
      running->exit(0);
    });
    setup_returned = true;
    return {};
  });
  auto app = build(builder);
  ASSERT_TRUE(app);
  running = app.get();
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(setups, 1);
  EXPECT_TRUE(window_existed);
  // Exactly one early request came, and setup had already returned when the handler saw it.
  EXPECT_EQ(early_calls_saw_setup_done, std::vector<bool>{true});
}

// An error returned by setup makes run return 1.
TEST(ShellWindow, AFailingSetupEndsTheLoopWithExitCodeOne) {
  webshell::Builder builder;
  builder.setup([](AppHandle&) -> webshell::Expected<void> {
    return tl::unexpected(std::string("no data folder"));
  });
  auto app = build(builder);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->run(), 1);
}

// Each command resolves with its value or rejects with an Error carrying the shell's message:
// unknown or wrongly cased names, missing or mistyped keys, non-object arguments and a failing
// handler.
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
    EXPECT_EQ(results["echo"]["value"],
              (json{{"text", "✓ Pedal Next"}, {"n", 3}, {"list", {1, nullptr}}}));
    // Without arguments, echo receives an empty object.
    EXPECT_EQ(results["noArgs"]["value"], json::object());
    EXPECT_EQ(results["unknown"]["error"], "command no_such_command not found");
    EXPECT_EQ(results["wrongCase"]["error"], "command Echo not found");
    EXPECT_EQ(results["missing"]["error"], "command needs_text missing required key text");
    EXPECT_EQ(results["invalid"]["error"],
              "invalid args `text` for command `needs_text`: expected a string");
    EXPECT_EQ(results["notAnObject"]["error"], "arguments of command echo must be an object");
    EXPECT_EQ(results["worker"]["value"], "from a worker");
    EXPECT_EQ(results["throws"]["error"], "command throws failed");
    // Keys keep the order the command gave them, and text holding a closing script tag comes back
    // unchanged.
    EXPECT_EQ(results["exactKeys"], (json{"ok", "message", "status"}));
    EXPECT_EQ(results["exactMessage"], "✓ Pedal Next\n</script>");
  });
}

// A hostile page puts its own text on the request event, where JSON.stringify cannot stop it:
// a request nested 200,000 deep, one nested 30,000 deep within the size bound and one of 100 MB
// each get the bridge's error for their id, and the request right after is answered as usual.
TEST(ShellWindow, RawRequestsTooDeepOrTooLargeGetAnErrorAndTheNextOneIsAnswered) {
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    const json results = page(*app, R"JS(
      const invoke = window.__WEBSHELL__.core.invoke;
      const settle = (p) => p.then((value) => ({ value }), (e) => ({ error: e.message }));
      // The next request the page's own script sends goes out as the raw text instead, with
      // its id, so the reply to that text settles it.
      const sendRaw = (make) => {
        const swap = (event) => {
          window.removeEventListener('webshell-request', swap, true);
          event.stopImmediatePropagation();
          const id = JSON.parse(event.detail).id;
          document.dispatchEvent(new CustomEvent('webshell-request', { detail: make(id) }));
        };
        window.addEventListener('webshell-request', swap, true);
        return settle(invoke('echo', { text: 'replaced' }));
      };
      const nested = (depth) => (id) => '{"id":' + id + ',"cmd":"echo","args":{"a":' +
          '['.repeat(depth) + ']'.repeat(depth) + '}}';
      const cases = {
        deepAndLarge: nested(200000),
        deep: nested(30000),
        large: (id) => '{"id":' + id + ',"cmd":"echo","args":{"a":"' +
            'x'.repeat(100 * 1000 * 1000) + '"}}',
      };
      const results = {};
      for (const [name, make] of Object.entries(cases)) {
        results[name] = await sendRaw(make);
        results[name + 'Then'] = await settle(invoke('echo', { text: name }));
      }
      return results;
    )JS");
    // The size bound is 65536 bytes and the depth bound 64 levels. 200,000 nested arrays make
    // 400,000 bracket characters, over the size bound, so size is reported even though depth is
    // exceeded too; 30,000 make 60,000, within the size bound, so depth is reported.
    const json too_large = {{"error", "request is larger than 65536 bytes"}};
    const json too_deep = {{"error", "request is nested deeper than 64 levels"}};
    EXPECT_EQ(results["deepAndLarge"], too_large);
    EXPECT_EQ(results["deep"], too_deep);
    // The 100 MB text is cut to just past the bound when it arrives, so only its front is held
    // when it is refused.
    EXPECT_EQ(results["large"], too_large);
    // After each refusal the bridge still answers the next request normally.
    for (const char* name : {"deepAndLarge", "deep", "large"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(results[std::string(name) + "Then"], (json{{"value", {{"text", name}}}}));
    }
  });
}

// Events sent from another thread arrive in emit order with their payloads, and after unlisten a
// tick listener gets nothing more. tock events mark when earlier events have passed, since
// untilTocks polls for them.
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
    // Three tick events, in the order emit_from_thread sent them, each with its name and payload.
    EXPECT_EQ(results["ticks"], (json{{{"event", "tick"}, {"payload", "one"}},
                                      {{"event", "tick"}, {"payload", {{"n", 2}}}},
                                      {{"event", "tick"}, {"payload", "✓ three"}}}));
    EXPECT_EQ(results["after"], results["before"]) << "an unlistened handler was called";
    // Two tock payloads, in order; the second came after tick was unlistened.
    EXPECT_EQ(results["tocks"], (json{"ignored by tick listeners", "barrier"}));
  });
}

// With only core:default, dialog commands the app provides are refused as not allowed on this
// window, a command nobody provides is not found, and an event name with a space fails validation.
TEST(ShellWindow, BuiltinsFollowTheWindowsCapabilities) {
  webshell::Builder builder;
  builder.plugin_dialog().invoke_handler(test_commands);
  // The window gets only the core:default capability.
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
    EXPECT_EQ(results["open"]["error"], "plugin:dialog|open not allowed on window main");
    EXPECT_EQ(results["message"]["error"], "plugin:dialog|message not allowed on window main");
    EXPECT_EQ(results["other"]["error"], "command plugin:fs|read_file not found");
    EXPECT_EQ(results["badEvent"]["error"],
              "invalid args `event` for command `plugin:event|listen`: expected letters, digits, "
              "'-', '/', ':' or '_'");
  });
}

// With no capability naming the window, no bridge script is injected: the page has no
// __WEBSHELL__, and its early request falls back to the page's own answer.
TEST(ShellWindow, AWindowThatNoCapabilityNamesHasNoBridge) {
  webshell::Builder builder;
  builder.invoke_handler(test_commands);
  auto app = build(builder, test_config({}));
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    EXPECT_EQ(page(*app, "return typeof window.__WEBSHELL__;"), "undefined");
    EXPECT_EQ(page(*app, "return await window.earlyReply;"), "no bridge");
  });
}

// A same-origin frame from the assets gets no bridge, and none of its attempts reach a command;
// only the top page's record call runs.
TEST(ShellWindow, OnlyTheTopPageIsAnsweredNotAFrameInIt) {
  std::vector<json> recorded;
  webshell::Builder builder;
  builder.invoke_handler([&](AppHandle& app, Invocation& call) {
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
    EXPECT_EQ(results["url"], "webshell://app/frame.html");
    // Inside the frame __WEBSHELL__ is undefined and no channel to the shell was found.
    EXPECT_EQ(results["attempts"]["shell"], "undefined");
    EXPECT_EQ(results["attempts"]["channel"], "none");
    EXPECT_EQ(results["echo"], (json{{"after", "frame"}}));
    EXPECT_EQ(recorded, std::vector<json>{}) << "a command ran for the frame";
    // The same command from the top page does run, and its arguments are recorded once.
    EXPECT_EQ(page(*app, "return await window.__WEBSHELL__.core.invoke('record', {from: 'top'});"),
              "recorded");
    EXPECT_EQ(recorded, (std::vector<json>{json{{"from", "top"}}}));
  });
}

}  // namespace
}  // namespace shell_window
