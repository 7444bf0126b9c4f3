// The environment the shell prepares for GTK and WebKit: its defaults never replace what the
// user set, and the window process ends up without EGL while the variable that did it is gone
// again, so the web process started later still finds its EGL display.

#include "gtk/gtk_environment.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cuelark/base/env.h"
#include "cuelark/testing/temp_dir.h"

namespace {

using cuelark::base::env_get;
using cuelark::testing::ScopedEnv;

TEST(EngineEnvironment, DefaultsLeaveWhatTheUserSetAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string expected;
  };
  const Case cases[] = {
      {"unset: the default", std::nullopt, "default"},
      {"the user's value", "mine", "mine"},
      {"set but empty: still the user's", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv variable("WEBSHELL_TEST_SETTING", c.before);
    const webshell::EnvDefault defaults[] = {{"WEBSHELL_TEST_SETTING", "default"}};
    webshell::apply_env_defaults(defaults);
    EXPECT_EQ(env_get("WEBSHELL_TEST_SETTING"), c.expected);
  }
}

TEST(EngineEnvironment, KeepsEglOutOfThisProcessOnly) {
  ScopedEnv files("__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt);
  ScopedEnv dirs("__EGL_VENDOR_LIBRARY_DIRS", std::nullopt);
  ScopedEnv gl("GDK_GL", std::nullopt);
  webshell::prepare_engine_environment();
  EXPECT_EQ(env_get("__EGL_VENDOR_LIBRARY_FILENAMES"), std::nullopt)
      << "child processes would start without EGL";
  EXPECT_EQ(eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
            EGL_NO_DISPLAY);
  EXPECT_EQ(env_get("GDK_GL"), "disable");
}

}  // namespace
