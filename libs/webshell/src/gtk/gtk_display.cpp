// What the shell says when its X server goes away. Kept apart from the other GTK files: Xlib's
// headers define macros (None, Bool, Status) that the rest of the shell must not see.
#include "gtk_app.h"  // first: its headers must not see Xlib's macros

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace webshell {

namespace {

// GDK's handler: it ends the process, with the exit status the shell has always had.
std::atomic<XIOErrorHandler> toolkit_handler{nullptr};
std::atomic<bool> reported{false};

// Xlib calls this on whichever thread found the connection gone, any of the process's
// connections to that server (the window's or another library's), possibly with that
// connection's lock held: nothing here calls back into Xlib.
int on_display_lost(Display* display) {
  if (!reported.exchange(true)) {
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    std::string line = "webshell: the connection to the display";
    if (name != nullptr && *name != '\0') line += std::string(" ") + name;
    line += " was lost\n";
    // One write: the line is not torn by other output of a process that is going down.
    (void)!write(STDERR_FILENO, line.data(), line.size());
  }
  if (const XIOErrorHandler previous = toolkit_handler.load()) return previous(display);
  _exit(1);
}

}  // namespace

void report_display_loss() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  // Once per process: GDK installed its handler when it opened the display, and ours goes in
  // front of it so the toolkit still decides how the process ends.
  static const bool installed = [] {
    const XIOErrorHandler previous = XSetIOErrorHandler(&on_display_lost);
    if (previous != &on_display_lost) toolkit_handler.store(previous);
    return true;
  }();
  (void)installed;
}

}  // namespace webshell
