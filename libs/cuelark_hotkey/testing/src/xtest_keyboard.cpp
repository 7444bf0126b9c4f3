/*
 * Drives the X server's keyboard for tests through the XTest extension. The constructor opens the
 * display named by DISPLAY and keeps it only when XTest is present; the other methods use display_
 * as already open. Keys are sent as fake press and release events and lock modifiers are set
 * through XKB, each change ending in XSync so the server has handled it before the call returns.
 * The destructor turns Caps Lock and Num Lock off before closing, so lock state set by one test
 * does not carry into later runs.
 */
#include "cuelark/hotkey/testing/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "cuelark/base/env.h"

namespace cuelark::hotkey::testing {

XTestKeyboard::XTestKeyboard() {
  const auto name = base::env_get("DISPLAY");
  if (!name || name->empty()) return;
  display_ = XOpenDisplay(name->c_str());
  int event = 0, error = 0, major = 0, minor = 0;
  if (display_ != nullptr && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

XTestKeyboard::~XTestKeyboard() {
  if (display_ == nullptr) return;
  set_locks(false, false);
  XCloseDisplay(display_);
}

KeyCode XTestKeyboard::keycode(KeySym symbol) const {
  return XKeysymToKeycode(display_, symbol);
}

KeySym XTestKeyboard::symbol(KeyCode key) const {
  // Group 0, level 0: the symbol the key gives with no modifier held.
  return XkbKeycodeToKeysym(display_, key, 0, 0);
}

void XTestKeyboard::stroke_key(std::initializer_list<KeySym> modifiers, KeyCode key) {
  // Modifiers go down in list order before the key and come up in that same order after it, so the
  // key event is seen with all of them held.
  for (KeySym modifier : modifiers) XTestFakeKeyEvent(display_, keycode(modifier), True, 0);
  XTestFakeKeyEvent(display_, key, True, 0);
  XTestFakeKeyEvent(display_, key, False, 0);
  for (KeySym modifier : modifiers) XTestFakeKeyEvent(display_, keycode(modifier), False, 0);
  XSync(display_, False);
}

void XTestKeyboard::set_key(KeyCode key, bool down) {
  XTestFakeKeyEvent(display_, key, down ? True : False, 0);
  XSync(display_, False);
}

std::pair<unsigned int, unsigned int> XTestKeyboard::repeat_timing() const {
  XKeyboardState state{};
  XGetKeyboardControl(display_, &state);
  unsigned int delay = 0, interval = 0;
  // Both values are zero when auto-repeat is off globally or XKB cannot report the rate; otherwise
  // they are the delay and interval in milliseconds.
  if (state.global_auto_repeat != AutoRepeatModeOn ||
      !XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval)) {
    return {0, 0};
  }
  return {delay, interval};
}

void XTestKeyboard::set_locks(bool caps_lock, bool num_lock) {
  // The modifier bit that Num Lock is bound to; when it has none the mask is 0 and only Caps Lock
  // is affected.
  const unsigned int num_mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
  const unsigned int affect = LockMask | num_mask;
  const unsigned int values = (caps_lock ? LockMask : 0U) | (num_lock ? num_mask : 0U);
  XkbLockModifiers(display_, XkbUseCoreKbd, affect, values);
  XSync(display_, False);
}

std::uint32_t XTestKeyboard::server_time() {
  // An empty append to a property of a window of its own: the server stamps the notice of
  // the change with its current time.
  const Window window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window, PropertyChangeMask);
  const Atom property = XInternAtom(display_, "CUELARK_TEST_TIME", False);
  XChangeProperty(display_, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  // Blocks until this window's property notice arrives, which XSelectInput above makes sure is
  // delivered.
  XWindowEvent(display_, window, PropertyChangeMask, &event);
  XDestroyWindow(display_, window);
  XSync(display_, False);
  // Server times are 32-bit millisecond counts, so only the low 32 bits of the wider Time field
  // are kept.
  return static_cast<std::uint32_t>(event.xproperty.time & 0xFFFFFFFFU);
}

}  // namespace cuelark::hotkey::testing
