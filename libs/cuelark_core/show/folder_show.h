#pragma once
// A show made straight from a folder of audio files, without a Song Book.

#include <filesystem>
#include <optional>

#include "cuelark/core/result.h"
#include "cuelark/core/show.h"

namespace cuelark::detail {

// The folder's regular MP3 and WAV files (links followed) in byte order of their paths, each
// titled with its file stem and numbered from 1; the show is titled with the folder's final
// name, or "Live Show" when the path ends in none. Fails with Io carrying only the system's
// text when the folder cannot be listed.
Result<Show> read_folder_show(const std::filesystem::path& folder);

// The last name in the path: empty and "." parts do not count ("Set/" and "Set/." both give
// "Set"), and a path that ends in ".." or is a root has none.
std::optional<std::filesystem::path> final_name(const std::filesystem::path& path);

}  // namespace cuelark::detail
