#pragma once
// Real key strokes for the hot-key tests: a connection of its own to the test display that
// types through the XTest extension, as a foot pedal (a USB keyboard) would.

#include <X11/Xlib.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace cuelark::hotkey::testing {

class XTestKeyboard {
 public:
  XTestKeyboard();  // opens DISPLAY; usable() tells whether that worked
  ~XTestKeyboard();
  XTestKeyboard(const XTestKeyboard&) = delete;
  XTestKeyboard& operator=(const XTestKeyboard&) = delete;

  bool usable() const { return display_ != nullptr; }

  // The key that carries the symbol on the current keymap, 0 when none does.
  KeyCode keycode(KeySym symbol) const;
  // The first symbol of a key code, NoSymbol when it has none.
  KeySym symbol(KeyCode key) const;

  // Holds the modifier keys, presses and releases `key`, lets the modifiers go.
  void stroke_key(std::initializer_list<KeySym> modifiers, KeyCode key);
  // The same for the key that carries `symbol`.
  void stroke(std::initializer_list<KeySym> modifiers, KeySym symbol) {
    stroke_key(modifiers, keycode(symbol));
  }

  // Presses (down) or releases one key and waits until the server has taken it.
  void set_key(KeyCode key, bool down);
  // How long the server waits before a held key starts to repeat, and then between repeats,
  // in milliseconds; both 0 when it does not repeat keys.
  std::pair<unsigned int, unsigned int> repeat_timing() const;

  // Turns the Caps Lock and Num Lock states on or off.
  void set_locks(bool caps_lock, bool num_lock);

  // The server's time now, in milliseconds on its clock (32 bits, wrapping): the time stamp
  // of a change the server makes for the asking, after everything typed before.
  std::uint32_t server_time();

 private:
  Display* display_ = nullptr;
};

}  // namespace cuelark::hotkey::testing
