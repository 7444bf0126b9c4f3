#pragma once
// Managed state: one value per type, handed to the shell once and kept for the life of the
// application. Commands look it up by type from any thread.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace webshell {

class StateStore {
 public:
  // Keeps `value`; false (and `value` dropped) when a value of the type is already managed,
  // so a registered state is never replaced under a command that holds a reference to it.
  template <class T>
  [[nodiscard]] bool manage(T value) {
    auto holder = std::make_shared<T>(std::move(value));
    const std::lock_guard guard(entries_lock_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(holder)).second;
  }

  // The managed value of type T, or null while none is registered.
  template <class T>
  T* try_get() const {
    const std::lock_guard guard(entries_lock_);
    const auto it = entries_.find(std::type_index(typeid(T)));
    return it == entries_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex entries_lock_;  // guards the map, not the values
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace webshell
