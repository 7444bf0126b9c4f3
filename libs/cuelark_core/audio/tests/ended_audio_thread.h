#pragma once
// The core's audio thread run to its end, for the tests of outputs that do not open.

#include <string>

namespace cuelark::testing {

// An audio thread run to its end on a thread of the test's own, for outputs that do not open:
// the unasked report it left (empty if none, or if the reply was not Failed) and what its two
// closed channel ends answer afterwards.
struct EndedAudioThread {
  std::string report;
  std::string send_error;
  std::string receive_error;
};
EndedAudioThread run_audio_thread_until_it_ends();

}  // namespace cuelark::testing
