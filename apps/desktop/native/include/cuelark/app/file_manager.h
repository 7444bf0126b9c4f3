#pragma once
// Showing a file in the desktop's file manager: the freedesktop FileManager1.ShowItems call on
// the session bus, else the containing folder opened with xdg-open. Waits for the answer.

#include <filesystem>

namespace cuelark::app {

// True when the file manager was asked and said yes (or the opener exited with status 0).
[[nodiscard]] bool reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace cuelark::app
