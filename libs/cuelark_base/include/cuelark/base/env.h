#pragma once
// The process environment, read and written under one process-wide lock: the hotkey
// start-up writes CUELARK_DATA on the main thread while other threads read variables.

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace cuelark::base {

// The variable's value (its raw bytes), or nothing when it is not set. Set but empty
// gives the empty text.
std::optional<std::string> env_get(const std::string& name);

void env_set(const std::string& name, const std::string& value);
void env_unset(const std::string& name);

// HOME if set, else USERPROFILE if set, else "."; set-but-empty counts as set.
std::string home_folder();

// The local time of `when`. Converting reads TZ from the environment, so it takes the lock.
std::tm local_time(std::time_t when);

// Runs `work` with the lock held and the process environment (NAME=value entries, null at the
// end), for calls that read it themselves, such as starting a child with posix_spawnp, which
// also looks up PATH. `work` must not call the functions above.
void with_environment(const std::function<void(char* const* environment)>& work);

}  // namespace cuelark::base
