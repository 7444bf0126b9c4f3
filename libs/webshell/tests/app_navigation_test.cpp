// The shell with its real window under Xvfb: the page is served from the embedded assets, it
// is held in them, and automation is off unless asked for.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window_test_support.h"

namespace shell_window {
namespace {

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
    // serve_asset finishes a missing asset with an error, which fetch reports by throwing.
    EXPECT_EQ(results["missing"], "refused");
  });
}

// automation_requested finds --automation among other arguments. With allow_automation both the
// context and the view report automation; without it neither does.
TEST(ShellWindow, AutomationIsOffUnlessAskedFor) {
  const char* plain[] = {"app"};
  const char* asked[] = {"app", "--verbose", "--automation"};
  EXPECT_FALSE(webshell::automation_requested(1, plain));
  EXPECT_TRUE(webshell::automation_requested(3, asked));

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
  std::vector<std::string> asked;
  gulong hook = 0;

  NavigationWatch() {
    // Referencing the class registers the view's signals, so the lookup below finds decide-policy;
    // the type stays registered after the unref.
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));  // its signals exist from here
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
          auto* watch = static_cast<NavigationWatch*>(data);
          // The second parameter is the decision and the first is the view. Decisions that are not
          // about navigation, such as responses, are skipped.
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
  // Removing the hook stops later emissions from writing into a watch that is gone.
  ~NavigationWatch() {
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
      // Puts the target in place of the one %s in the template.
      script.replace(script.find("%s"), 2, c.target);
      script += " return 0;";
      page(*app, script);
      // Waits until the decision was asked, so the checks below run after the refusal, not before
      // the navigation was even weighed.
      if (c.asks_policy) pump_until([&] { return watch.saw(c.target); });
      // The page is still ours and still answered.
      EXPECT_EQ(page(*app,
                     "return (await window.__WEBSHELL__.core.invoke('echo', "
                     "{at: location.href})).at;"),
                "webshell://app/index.html");
      // The view itself stays on the asset page.
      EXPECT_STREQ(webkit_web_view_get_uri(view_of(*app)), "webshell://app/index.html");
    }
    // window.open yields null, since new-window decisions are ignored and the create handler gives
    // no view.
    EXPECT_EQ(page(*app, "return window.open('https://example.org/popup') === null;"), true);
  });
}

}  // namespace
}  // namespace shell_window
