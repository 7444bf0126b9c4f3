#pragma once
// A process-wide look at every period handed to the output device, for measuring how soon a
// Play is heard. Nothing is installed in the application; the device callback pays one atomic
// load per period for it.

#include <cstddef>

namespace cuelark::audio {

// Called on the output's thread with the period's interleaved float frames, after mixing.
using OutputTap = void (*)(const float* samples, std::size_t frames, int channels, void* context);

void set_output_tap(OutputTap tap, void* context);

}  // namespace cuelark::audio
