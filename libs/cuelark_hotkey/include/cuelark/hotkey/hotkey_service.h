#pragma once
// The running foot pedals: four registered key combinations and the poll thread that turns
// their presses into actions. At most one runs, in the process-wide service slot.

#include <array>
#include <memory>
#include <optional>
#include <thread>

#include "cuelark/base/expected.h"
#include "cuelark/base/poison_mutex.h"
#include "cuelark/hotkey/hotkey_config.h"
#include "cuelark/hotkey/hotkey_manager.h"
#include "cuelark/hotkey/key_combination.h"
#include "cuelark/hotkey/poll_thread.h"

namespace cuelark::hotkey {

class HotkeyService {
 public:
  HotkeyService(std::unique_ptr<HotkeyManager> manager, std::array<KeyCombination, 4> hotkeys,
                std::optional<std::jthread> poll_thread);
  HotkeyService(HotkeyService&&) noexcept = default;
  HotkeyService& operator=(HotkeyService&&) = delete;
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;
  ~HotkeyService() { release(); }

  // Unregisters the four combinations (failures ignored), releases the manager, then ends
  // the poll thread and waits for it: once this returns, no thread of this service takes
  // events any more. Running action threads finish on their own.
  void release();

  // Previous, Next, Play, Stop.
  const std::array<KeyCombination, 4>& hotkeys() const { return hotkeys_; }
  bool has_poll_thread() const { return poll_thread_.has_value(); }

 private:
  std::unique_ptr<HotkeyManager> manager_;
  std::array<KeyCombination, 4> hotkeys_;
  std::optional<std::jthread> poll_thread_;
};

struct HotkeyHandle {
  // Registers the four pedals of an enabled configuration and starts the poll thread.
  // Errors, the first one met: "Unsupported key: {}", "Cannot create hotkey manager: {}",
  // "Failed to register {} hotkey: {}"; nothing stays registered after any of them.
  static base::Expected<HotkeyService> start(const HotkeyConfig& config, ActionCallback callback);
};

using HotkeyServiceSlot = base::PoisonMutex<std::optional<HotkeyService>>;

// The one process-wide slot, empty at start and never destroyed (a service stored there at
// exit is not released). The poll and action threads never take its lock.
HotkeyServiceSlot& hotkey_service_slot();

// Under the slot's lock: releases the service it holds (if any), then puts `next` in its
// place. Pass nothing to clear the slot. When the lock is unusable (a holder failed while
// holding it) the process stops with "hotkey service lock".
void replace_hotkey_service(std::optional<HotkeyService> next);

}  // namespace cuelark::hotkey
