#pragma once
// The icon every window of the process shows.

#include <string>
#include <string_view>
#include <vector>

namespace cuelark::app {

// The icon theme's `icon_name` where the theme has it (the installed app), else the PNG images
// in memory (the app run from its build). Images that cannot be decoded are skipped; with none
// left the toolkit's default stays.
void set_default_window_icon(std::string_view icon_name,
                             const std::vector<std::string>& png_images);

}  // namespace cuelark::app
