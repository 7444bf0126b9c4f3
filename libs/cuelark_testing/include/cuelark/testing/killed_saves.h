#pragma once
// Saves killed part way, as an operator's machine may kill the program (a crash, a power
// button held, an impatient `kill -9`): what they leave behind must still read.

#include <functional>
#include <string>

namespace cuelark::testing {

// `rounds` times over: `save(n)` runs in a child process for n = 0, 1, 2, ... until, once a
// random number (1 to 4) of its saves have finished, the child is killed with SIGKILL at
// whatever point of the next save it has reached; then `check_left()` looks at what is there.
// The randomness is seeded, so a failing round comes back on the next run. Answers what went
// wrong (a failed save, a child that ended by itself, the first complaint of `check_left`, with
// its round), or nothing.
std::string kill_during_saves(int rounds, const std::function<bool(int n)>& save,
                              const std::function<std::string()>& check_left);

}  // namespace cuelark::testing
