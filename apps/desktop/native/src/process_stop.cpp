#include "cuelark/app/process_stop.h"

#include <cstdio>
#include <cstdlib>

namespace cuelark::app {
namespace {

void write_line(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace

void stop_start(std::string_view message) {
  write_line(message);
  // No exit handlers: the audio thread and the shell's threads are running, and nothing of
  // theirs needs to be torn down for a process that never got going.
  std::_Exit(101);
}

}  // namespace cuelark::app
