#pragma once
// The icon every window of the process shows, from PNG images in memory.

#include <string>
#include <vector>

namespace cuelark::app {

// Images that cannot be decoded are skipped; with none left the toolkit's default stays.
void set_default_window_icon(const std::vector<std::string>& png_images);

}  // namespace cuelark::app
