/*
 * Creates the folder a saved file goes in, and reports a filesystem failure as an Io error that
 * names that folder.
 */
#include "parent_folder.h"

#include <system_error>

#include <fmt/format.h>

#include "cuelark/base/text.h"

namespace cuelark::detail {
namespace fs = std::filesystem;

Result<void> create_parent_folder(const fs::path& file) {
  const fs::path parent = file.parent_path();
  // A bare name like "Song Book.xlsx" has an empty parent, so nothing is made.
  if (parent.empty()) {
    return {};
  }
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    return fail(CoreError::io(
        fmt::format("Cannot create directory {}: {}", base::path_text(parent), ec.message())));
  }
  return {};
}

}  // namespace cuelark::detail
