#include "gtk_environment.h"

#include <EGL/egl.h>

#include <array>
#include <string>

#include "cuelark/base/env.h"

namespace webshell {

namespace {

namespace env = cuelark::base;

// Figures: the desktop application under Xvfb once its first status line shows, every page
// resident in the window, web and network processes counted once. 231 MB with none of this.
constexpr std::array kEngineDefaults{
    // GTK probes GLX when it opens an X display, and Mesa's GLX loads its software rasterizer
    // with the LLVM it links; no widget of the shell draws with OpenGL. Alone 2 MB; with EGL
    // kept out as well (below) the window process maps no Mesa at all: 215 MB.
    EnvDefault{"GDK_GL", "disable"},
    // A page of a few buttons and a log runs as well in the interpreter; without the JIT's
    // compilers and executable memory the processes hold 4 MB fewer (211 MB), and the first
    // status line is shown no later.
    EnvDefault{"JSC_useJIT", "false"},
    // The web process cannot start without an EGL display, yet with acceleration off it never
    // draws through it: on a machine without a GPU, Mesa's plain software rasterizer opens that
    // display without setting up llvmpipe's code generator, 2 MB fewer (209 MB).
    EnvDefault{"GALLIUM_DRIVER", "softpipe"},
};

// libglvnd's own variables: a developer who names EGL vendors gets them in every process.
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kEglVendorDirs = "__EGL_VENDOR_LIBRARY_DIRS";

// With hardware acceleration off, the web process paints the page and hands the window plain
// pixels, so the window process has no use for EGL. WebKit still opens an EGL display there
// when it starts the web process, and Mesa's display brings in its software rasterizer and
// LLVM: 8 MB of relocated LLVM data and Mesa's own pages that no other process shares (7 MB
// alone, 16 MB with GDK_GL above). libglvnd reads its list of vendors once per process, on the
// first EGL call: making that call while the list is empty leaves this process without EGL,
// and WebKit then shows the page without it. The variable goes again at once, so the web and
// network processes, started later, find Mesa as usual (the web process cannot start without
// an EGL display).
void keep_egl_out_of_window_process() {
  if (env::env_get(kEglVendorFiles) || env::env_get(kEglVendorDirs)) return;
  env::env_set(kEglVendorFiles, "/dev/null");
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  env::env_unset(kEglVendorFiles);
}

}  // namespace

void apply_env_defaults(std::span<const EnvDefault> defaults) {
  for (const EnvDefault& entry : defaults) {
    const std::string name(entry.name);
    if (!env::env_get(name)) env::env_set(name, std::string(entry.value));
  }
}

void prepare_engine_environment() {
  static const bool prepared = [] {
    apply_env_defaults(kEngineDefaults);
    keep_egl_out_of_window_process();
    return true;
  }();
  (void)prepared;
}

}  // namespace webshell
