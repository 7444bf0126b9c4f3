/*
 * Starts and stops the global foot-pedal hotkeys. HotkeyHandle::start parses the four configured
 * keys into combinations that share the pedal modifiers. It then creates a HotkeyManager,
 * registers each combination, and spawns the poll thread that turns queued events into callbacks.
 * The resulting HotkeyService owns the manager, the combinations and the thread, and release()
 * takes them down in that order. One process-wide slot holds the current service and is replaced
 * under its lock.
 */
#include "cuelark/hotkey/hotkey_service.h"

#include <utility>

#include <fmt/format.h>

#include "cuelark/base/process_stop.h"
#include "cuelark/base/text.h"
#include "cuelark/hotkey/hotkey_action.h"
#include "cuelark/hotkey/hotkey_log.h"

namespace cuelark::hotkey {
namespace {

// Entries are in prev, next, play, stop order. The first name that fails to parse fails the whole
// set with that name's error.
base::Expected<std::array<KeyCombination, 4>> pedal_combinations(const HotkeyConfig& config,
                                                                 Modifiers modifiers) {
  const std::array<const std::string*, 4> names{&config.prev_key, &config.next_key,
                                                &config.play_key, &config.stop_key};
  std::array<KeyCombination, 4> combinations;
  for (std::size_t i = 0; i < names.size(); ++i) {
    base::Expected<PhysicalKey> key = parse_code(*names[i]);
    if (!key) return base::fail(std::move(key.error()));
    combinations[i] = KeyCombination{modifiers, *key};
  }
  return combinations;
}

}  // namespace

HotkeyService::HotkeyService(std::unique_ptr<HotkeyManager> manager,
                             std::array<KeyCombination, 4> hotkeys,
                             std::optional<std::jthread> poll_thread)
    : manager_(std::move(manager)), hotkeys_(hotkeys), poll_thread_(std::move(poll_thread)) {}

// The manager is dropped before the thread is stopped, so the poll thread can still drain any
// event pushed while the grabs are taken back.
void HotkeyService::release() {
  if (manager_) {
    for (const KeyCombination& combination : hotkeys_) {
      // Released as a whole: the manager's end takes every grab back anyway.
      (void)manager_->unregister_hotkey(combination);
    }
    manager_.reset();
  }
  // If the poll thread could not be spawned, poll_thread_ is empty, so only a thread that was
  // started is stopped and joined.
  if (poll_thread_ && poll_thread_->joinable()) {
    poll_thread_->request_stop();
    poll_thread_->join();
  }
}

base::Expected<HotkeyService> HotkeyHandle::start(const HotkeyConfig& config,
                                                  ActionCallback callback) {
  hotkey_log(fmt::format("Registering foot pedals via {} (process: {})", kFacilityName,
                         base::path_text(current_executable())));
  const Modifiers modifiers = pedal_modifiers(config);
  base::Expected<std::array<KeyCombination, 4>> hotkeys = pedal_combinations(config, modifiers);
  if (!hotkeys) return base::fail(std::move(hotkeys.error()));
  // This is logged once the key names parse, before the manager exists, so it does not confirm
  // that the grabs succeeded.
  hotkey_log(fmt::format("Foot pedals registered: {} (keep the app running)", config.summary()));
  // Any value below 80 ms is raised to 80.
  const std::chrono::milliseconds debounce = effective_debounce(config.debounce_ms);

  base::Expected<std::unique_ptr<HotkeyManager>> manager = HotkeyManager::create();
  if (!manager) return base::fail(fmt::format("Cannot create hotkey manager: {}", manager.error()));
  // Registration stops at the first refusal. The index i selects the label through kPedalOrder, so
  // the error names the pedal that was refused.
  for (std::size_t i = 0; i < hotkeys->size(); ++i) {
    base::Expected<void> registered = (*manager)->register_hotkey((*hotkeys)[i]);
    if (!registered) {
      // Releasing the manager unregisters the pedals registered before this one.
      return base::fail(fmt::format("Failed to register {} hotkey: {}",
                                    registration_label(kPedalOrder[i]), registered.error()));
    }
  }

  // Each pedal's id is its combination's modifier-and-key code, which the poll filter compares
  // with the id of each queued event.
  PedalIds ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = (*hotkeys)[i].id();
  // When no thread can start, this is nullopt. The service is still returned, holding its grabs
  // but never running the callback.
  std::optional<std::jthread> poll_thread = spawn_poll_thread(std::move(callback), ids, debounce);
  return HotkeyService(std::move(*manager), *hotkeys, std::move(poll_thread));
}

HotkeyServiceSlot& hotkey_service_slot() {
  // Never destroyed: a service stored at exit is left running with the process.
  static auto* const slot = new HotkeyServiceSlot;
  return *slot;
}

void replace_hotkey_service(std::optional<HotkeyService> next) {
  auto slot = hotkey_service_slot().lock();
  // If the slot cannot be locked, base::stop_process is called.
  if (!slot) base::stop_process("hotkey service lock");
  (*slot)->reset();
  if (next) (*slot)->emplace(std::move(*next));
}

}  // namespace cuelark::hotkey
