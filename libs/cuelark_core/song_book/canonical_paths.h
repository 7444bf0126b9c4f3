#pragma once
// Canonical paths (absolute, symbolic links resolved) for many files in few folders. Each
// folder is resolved once; a file that is not itself a link then costs one status call.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace cuelark::detail {

class CanonicalPaths {
 public:
  // The canonical form of `path`, or `path` unchanged when it cannot be resolved (a missing
  // file, for instance).
  std::filesystem::path of(const std::filesystem::path& path);
  // The canonical form of a folder, or nothing when it cannot be resolved.
  const std::optional<std::filesystem::path>& folder(const std::filesystem::path& dir);

 private:
  // Folder text -> its canonical form, or nothing when it cannot be resolved.
  std::unordered_map<std::string, std::optional<std::filesystem::path>> folders_;
};

}  // namespace cuelark::detail
