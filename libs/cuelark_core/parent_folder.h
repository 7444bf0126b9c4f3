#pragma once
// The folder a file the core saves is to go in.

#include <filesystem>

#include "cuelark/core/result.h"

namespace cuelark::detail {

// Creates the folder that holds `file`, with all its missing parents; a bare file name needs
// nothing. Fails with Io "Cannot create directory {}: {}".
Result<void> create_parent_folder(const std::filesystem::path& file);

}  // namespace cuelark::detail
