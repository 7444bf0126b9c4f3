#pragma once
// Stopping the process when going on would be unsafe.

#include <string_view>

namespace cuelark::base {

// For a shared mutex left unusable by a holder that failed, where nothing it guards can be
// trusted: the message goes to standard error and the process aborts.
[[noreturn]] void stop_process(std::string_view message);

}  // namespace cuelark::base
