/*
 * Resolves paths to canonical form, caching each parent folder's resolution so many files in one
 * folder cost one lookup. Symlinked files, and paths without a plain name and folder, are resolved
 * whole. A path that cannot be resolved is returned unchanged.
 */
#include "canonical_paths.h"

#include <system_error>

namespace cuelark::detail {
namespace fs = std::filesystem;
namespace {

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

fs::path CanonicalPaths::of(const fs::path& path, std::optional<bool> is_symlink) {
  const fs::path name = path.filename();
  const fs::path folder = path.parent_path();
  // Joining a resolved folder with "." or ".." would keep them in the result, so such paths go
  // through canonical whole.
  if (name.empty() || name == "." || name == ".." || folder.empty()) {
    return canonical_or_same(path);
  }
  if (!is_symlink) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return path;  // canonical would fail too
    is_symlink = fs::is_symlink(status);
  }
  if (*is_symlink) return canonical_or_same(path);

  // A folder that failed to resolve stays cached as empty, so later files in it come back
  // unchanged without another lookup.
  auto [slot, inserted] = folders_.try_emplace(folder.native());
  if (inserted) {
    std::error_code ec;
    fs::path resolved = fs::canonical(folder, ec);
    if (!ec) slot->second = std::move(resolved);
  }
  return slot->second ? *slot->second / name : path;
}

}  // namespace cuelark::detail
