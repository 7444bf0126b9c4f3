#pragma once
// The process environment, read and written under one process-wide lock: the hotkey
// start-up writes CUELARK_DATA on the main thread while other threads read variables.

#include <ctime>
#include <optional>
#include <string>

namespace cuelark::base {

// The variable's value (its raw bytes), or nothing when it is not set. Set but empty
// gives the empty text.
std::optional<std::string> env_get(const std::string& name);

void env_set(const std::string& name, const std::string& value);
void env_unset(const std::string& name);

// The local time of `when`. Converting reads TZ from the environment, so it takes the lock.
std::tm local_time(std::time_t when);

}  // namespace cuelark::base
