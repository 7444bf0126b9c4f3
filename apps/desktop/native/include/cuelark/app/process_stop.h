#pragma once
// Stopping the process when going on would be unsafe. The message goes to standard error.

#include <string_view>

#include "cuelark/base/process_stop.h"

namespace cuelark::app {

// A shared mutex left unusable by a holder that failed: nothing it guards can be trusted.
using base::stop_process;

// A start that cannot go on: exit code 101.
[[noreturn]] void stop_start(std::string_view message);

}  // namespace cuelark::app
