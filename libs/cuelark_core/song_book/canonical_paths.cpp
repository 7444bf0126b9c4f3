/*
 * Gives canonical paths for many files while resolving each parent folder only once. `of` joins
 * the cached canonical folder from `folder` with the file's own name. Bare names, dot entries,
 * folderless paths and links take a full canonical call instead. `folders_` caches each folder by
 * its native text, including folders that failed to resolve.
 */
#include "song_book/canonical_paths.h"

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

fs::path CanonicalPaths::of(const fs::path& path) {
  const fs::path name = path.filename();
  const fs::path folder = path.parent_path();
  if (name.empty() || name == "." || name == ".." || folder.empty()) {
    return canonical_or_same(path);
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) {
    return path;  // canonical would fail too
  }
  // A link's own name must not be kept, because canonical follows it to its target.
  if (fs::is_symlink(status)) {
    return canonical_or_same(path);
  }

  const auto& resolved = this->folder(folder);
  return resolved ? *resolved / name : path;
}

const std::optional<fs::path>& CanonicalPaths::folder(const fs::path& dir) {
  auto [slot, inserted] = folders_.try_emplace(dir.native());
  if (inserted) {
    std::error_code ec;
    fs::path resolved = fs::canonical(dir, ec);
    if (!ec) {
      slot->second = std::move(resolved);
    }
  }
  return slot->second;
}

}  // namespace cuelark::detail
