/*
 * Writes the message and a line feed to standard error, flushes it, then aborts the process.
 */
#include "cuelark/base/process_stop.h"

#include <cstdio>
#include <cstdlib>

namespace cuelark::base {

void stop_process(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace cuelark::base
