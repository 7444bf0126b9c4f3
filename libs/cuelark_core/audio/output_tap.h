#pragma once
// Process-wide looks at the output for tests and benchmarks; the application uses neither.
// The tap sees every period handed to the output device, for measuring how soon a Play is
// heard; the device callback pays one atomic load per period for it.

#include <cstddef>

namespace cuelark::audio {

// Called on the output's thread with the period's interleaved float frames, after mixing.
using OutputTap = void (*)(const float* samples, std::size_t frames, int channels, void* context);

void set_output_tap(OutputTap tap, void* context);

// Whether anything in this process still holds the back-end; once nothing does, the next
// engine starts it afresh, with the driver the environment names then. Released engines let
// go of it on their own threads, so a test waits for this before it changes the driver.
bool output_backend_held();

}  // namespace cuelark::audio
