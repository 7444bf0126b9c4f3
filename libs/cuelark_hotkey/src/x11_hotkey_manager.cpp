// The global hot-key facility on Xlib. This is the only file that includes X's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cuelark/base/env.h"
#include "cuelark/hotkey/hotkey_events.h"
#include "cuelark/hotkey/hotkey_manager.h"

namespace cuelark::hotkey {

struct HotkeyManager::Impl {
  struct Grab {
    KeyCombination combination;
    KeyCode keycode = 0;
    unsigned int modifiers = 0;  // the X modifier mask of the combination
    unsigned int num_lock = 0;   // the mask Num Lock had when the grab was made
    bool down = false;           // pressed and not yet released
  };

  Display* display = nullptr;
  std::mutex display_lock;  // every Xlib call on `display`, and `grabs`
  std::vector<Grab> grabs;
  std::vector<XErrorEvent> errors;  // filled by the error handler, under the registry lock
  int wake_read = -1;
  int wake_write = -1;
  std::atomic<bool> stopping{false};
  std::thread event_thread;
};

namespace {

using Impl = HotkeyManager::Impl;

// ---- Errors. X reports them to one process-wide handler, asynchronously. Every request of
// ours is made inside a trap that installs our handler and ends with a round trip, so the
// errors of those requests are known before the trap ends. Errors of other connections (the
// window's own) go to the handler that was installed before.

// Never destroyed: a manager kept until the process exits still has its event thread.
std::mutex& registry_lock() {
  static auto* const lock = new std::mutex;
  return *lock;
}
std::vector<Impl*>& managers() {  // guarded by registry_lock
  static auto* const list = new std::vector<Impl*>;
  return *list;
}
std::atomic<XErrorHandler> replaced_handler{nullptr};

int on_x_error(Display* display, XErrorEvent* error) {
  {
    const std::lock_guard guard(registry_lock());
    for (Impl* impl : managers()) {
      if (impl->display == display) {
        impl->errors.push_back(*error);
        return 0;
      }
    }
  }
  const XErrorHandler previous = replaced_handler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

// Runs the requests with our handler in place and waits until the server has answered them
// all; returns the errors they caused. The caller holds the display lock.
template <class Requests>
std::vector<XErrorEvent> trapped(Impl& impl, Requests&& requests) {
  static std::mutex trap_lock;  // one trap at a time: handlers are swapped process-wide
  const std::lock_guard trap(trap_lock);
  const XErrorHandler previous = XSetErrorHandler(&on_x_error);
  if (previous != &on_x_error) replaced_handler.store(previous);
  requests();
  XSync(impl.display, False);
  XSetErrorHandler(previous);
  const std::lock_guard guard(registry_lock());
  return std::exchange(impl.errors, {});
}

std::string describe(Display* display, const XErrorEvent& error,
                     const KeyCombination& combination) {
  if (error.error_code == BadAccess) {
    return fmt::format("{} is already taken by another program", combination.text());
  }
  std::array<char, 128> text{};
  XGetErrorText(display, error.error_code, text.data(), static_cast<int>(text.size()));
  return fmt::format("X refused {}: {}", combination.text(), text.data());
}

// ---- Keys and modifiers.

unsigned int modifier_mask(const Modifiers& modifiers) {
  unsigned int mask = 0;
  if (modifiers.option) mask |= Mod1Mask;
  if (modifiers.control) mask |= ControlMask;
  if (modifiers.shift) mask |= ShiftMask;
  if (modifiers.command) mask |= Mod4Mask;
  return mask;
}

// Every state of Caps Lock and Num Lock, so the grab holds whichever is on.
std::vector<unsigned int> lock_variants(unsigned int num_lock) {
  std::vector<unsigned int> variants{0, LockMask};
  if (num_lock != 0 && num_lock != LockMask) {
    variants.push_back(num_lock);
    variants.push_back(num_lock | LockMask);
  }
  return variants;
}

std::string_view key_name_of(const char* name) {
  return {name, strnlen(name, XkbKeyNameLength)};
}

// The key code that the keyboard description names `wanted` (directly or by an alias), or 0.
KeyCode find_keycode(Display* display, std::string_view wanted) {
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (xkb == nullptr) return 0;
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success &&
      xkb->names != nullptr && xkb->names->keys != nullptr) {
    std::string_view name = wanted;
    for (int i = 0; i < xkb->names->num_key_aliases && xkb->names->key_aliases != nullptr; ++i) {
      const XkbKeyAliasRec& alias = xkb->names->key_aliases[i];
      if (key_name_of(alias.alias) == wanted) name = key_name_of(alias.real);
    }
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      if (key_name_of(xkb->names->keys[code].name) == name) {
        found = static_cast<KeyCode>(code);
        break;
      }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

void grab_variants(Display* display, const Impl::Grab& grab) {
  for (unsigned int variant : lock_variants(grab.num_lock)) {
    XGrabKey(display, grab.keycode, grab.modifiers | variant, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
  }
}

void ungrab_variants(Display* display, const Impl::Grab& grab) {
  for (unsigned int variant : lock_variants(grab.num_lock)) {
    XUngrabKey(display, grab.keycode, grab.modifiers | variant, DefaultRootWindow(display));
  }
}

// ---- The event thread.

void wake(const Impl& impl) {
  const char byte = 1;
  while (::write(impl.wake_write, &byte, 1) < 0 && errno == EINTR) {
  }
}

// The server's time of the key event. X time stamps are 32 bits on the wire, whatever the
// width of Xlib's `Time`.
std::uint32_t server_time(const XKeyEvent& key) {
  return static_cast<std::uint32_t>(key.time & 0xFFFFFFFFU);
}

void forward(Impl& impl, const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return;
  const XKeyEvent& key = event.xkey;
  if (event.type == KeyRelease) {
    // The release ends the press whatever modifiers are let go before it.
    for (Impl::Grab& grab : impl.grabs) {
      if (key.keycode == grab.keycode && grab.down) {
        grab.down = false;
        push_hotkey_event({grab.combination.id(), HotkeyState::Released, server_time(key)});
        return;
      }
    }
    return;
  }
  for (Impl::Grab& grab : impl.grabs) {
    const unsigned int held =
        key.state & ~(LockMask | grab.num_lock) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    if (key.keycode == grab.keycode && held == grab.modifiers) {
      // A pedal held down makes the server repeat its key: it is still one press.
      if (grab.down) return;
      grab.down = true;
      push_hotkey_event({grab.combination.id(), HotkeyState::Pressed, server_time(key)});
      return;
    }
  }
}

// Hands on every event the connection has received so far. The caller holds the display lock.
// Called before a grab leaves `grabs` and when the manager goes: a key the server delivered
// while it was grabbed is a press of a registered pedal, even if it is read only then.
void forward_pending(Impl& impl) {
  while (XPending(impl.display) > 0) {
    XEvent event;
    XNextEvent(impl.display, &event);
    forward(impl, event);
  }
}

void run_event_thread(Impl& impl) {
  std::array<pollfd, 2> fds{
      {{ConnectionNumber(impl.display), POLLIN, 0}, {impl.wake_read, POLLIN, 0}}};
  while (!impl.stopping.load()) {
    {
      const std::lock_guard guard(impl.display_lock);
      forward_pending(impl);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) {
      char buffer[64];
      while (::read(impl.wake_read, buffer, sizeof buffer) > 0) {
      }
    }
  }
}

void close_pipe(Impl& impl) {
  if (impl.wake_read >= 0) ::close(impl.wake_read);
  if (impl.wake_write >= 0) ::close(impl.wake_write);
  impl.wake_read = impl.wake_write = -1;
}

base::Expected<Display*> open_display() {
  static std::once_flag threads;
  std::call_once(threads, [] { XInitThreads(); });
  // Read under the program's environment lock and passed on, so Xlib need not read it.
  const std::optional<std::string> name = base::env_get("DISPLAY");
  if (!name || name->empty()) return base::fail("no X display (DISPLAY is not set)");
  Display* display = XOpenDisplay(name->c_str());
  if (display == nullptr) return base::fail(fmt::format("cannot open X display \"{}\"", *name));
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return base::fail(fmt::format("X display \"{}\" has no keyboard extension (XKB)", *name));
  }
  // A held key then repeats as presses alone, without a release between them, so a repeat
  // can be told from a new press. The setting is this connection's own.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  return display;
}

}  // namespace

HotkeyManager::HotkeyManager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

base::Expected<std::unique_ptr<HotkeyManager>> HotkeyManager::create() {
  base::Expected<Display*> display = open_display();
  if (!display) return base::fail(std::move(display.error()));
  auto impl = std::make_unique<Impl>();
  impl->display = *display;
  std::array<int, 2> pipe_ends{};
  if (::pipe2(pipe_ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    const std::string reason = std::generic_category().message(errno);
    XCloseDisplay(impl->display);
    return base::fail(fmt::format("cannot create the event pipe: {}", reason));
  }
  impl->wake_read = pipe_ends[0];
  impl->wake_write = pipe_ends[1];
  {
    const std::lock_guard guard(registry_lock());
    managers().push_back(impl.get());
  }
  std::unique_ptr<HotkeyManager> manager(new HotkeyManager(std::move(impl)));
  try {
    Impl& state = *manager->impl_;
    state.event_thread = std::thread([&state] { run_event_thread(state); });
    const std::string name = fmt::format("{}-evt", kFacilityName);
    ::pthread_setname_np(state.event_thread.native_handle(), name.substr(0, 15).c_str());
  } catch (const std::system_error& error) {
    return base::fail(fmt::format("cannot start the event thread: {}", error.what()));
  }
  return manager;
}

HotkeyManager::~HotkeyManager() {
  Impl& impl = *impl_;
  if (impl.event_thread.joinable()) {
    impl.stopping.store(true);
    wake(impl);
    impl.event_thread.join();
  }
  {
    const std::lock_guard guard(impl.display_lock);
    // Going away: a grab the server already dropped has nobody left to tell.
    (void)trapped(impl, [&impl] {
      for (const Impl::Grab& grab : impl.grabs) ungrab_variants(impl.display, grab);
    });
    // The event thread may have stopped with events still unread.
    forward_pending(impl);
    impl.grabs.clear();
  }
  {
    const std::lock_guard guard(registry_lock());
    std::erase(managers(), &impl);
  }
  XCloseDisplay(impl.display);
  close_pipe(impl);
}

base::Expected<void> HotkeyManager::register_hotkey(const KeyCombination& combination) {
  Impl& impl = *impl_;
  const std::lock_guard guard(impl.display_lock);
  Impl::Grab grab{combination, 0, modifier_mask(combination.modifiers), 0};
  std::vector<XErrorEvent> errors = trapped(impl, [&] {
    grab.keycode = find_keycode(impl.display, xkb_key_name(combination.key));
    grab.num_lock = XkbKeysymToModifiers(impl.display, XK_Num_Lock);
    if (grab.keycode != 0) grab_variants(impl.display, grab);
  });
  if (grab.keycode == 0) {
    return base::fail(fmt::format("this keyboard has no key {} for {}",
                                  xkb_key_name(combination.key), combination.text()));
  }
  if (!errors.empty()) {
    // Some lock variants may have been granted: take them back, the combination is refused.
    // The refusal below is what the caller needs; an ungrab that fails too changes nothing.
    (void)trapped(impl, [&] { ungrab_variants(impl.display, grab); });
    return base::fail(describe(impl.display, errors.front(), combination));
  }
  impl.grabs.push_back(grab);
  // The round trip may have read key events into Xlib's queue; let the event thread look.
  wake(impl);
  return {};
}

base::Expected<void> HotkeyManager::unregister_hotkey(const KeyCombination& combination) {
  Impl& impl = *impl_;
  const std::lock_guard guard(impl.display_lock);
  const auto matches = [&](const Impl::Grab& grab) { return grab.combination == combination; };
  const auto found = std::find_if(impl.grabs.begin(), impl.grabs.end(), matches);
  if (found == impl.grabs.end())
    return base::fail(fmt::format("{} is not registered", combination.text()));
  const Impl::Grab grab = *found;
  // The round trip brings in every event the server sent before the ungrab; they are passed
  // on while the grab is still listed.
  std::vector<XErrorEvent> errors = trapped(impl, [&] { ungrab_variants(impl.display, grab); });
  forward_pending(impl);
  std::erase_if(impl.grabs, matches);
  wake(impl);
  if (!errors.empty()) return base::fail(describe(impl.display, errors.front(), combination));
  return {};
}

}  // namespace cuelark::hotkey
