#pragma once
// Replacing a file the operator cares about without ever leaving it half written: the new
// content goes to a temporary file beside it, which takes the old file's place by one rename
// only after it is complete. Until then, and after any failure, the old file is untouched.
// Errors are the system's text for the failure, without the path: callers put it into their
// own messages.

#include <filesystem>
#include <string>
#include <string_view>

#include "cuelark/base/expected.h"

namespace cuelark::base {

class FileReplacement {
 public:
  // Picks the temporary name; nothing is created yet. A target that is a symbolic link is
  // replaced at the file it points to, so the operator's link survives.
  explicit FileReplacement(const std::filesystem::path& target);
  ~FileReplacement();  // removes the temporary file unless it was committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Where the new content is to be written before commit.
  const std::filesystem::path& temp_path() const { return temp_; }
  // The file the rename replaces: the one a link points to, else the target itself.
  const std::filesystem::path& destination() const { return destination_; }

  // Removes what earlier saves of the target left behind when they were cut short, then
  // creates the temporary file with `content`, with the permissions the old file had (or the
  // default ones for a new file).
  base::Expected<void> create(std::string_view content = {});
  // After create() failed: whether the folder refused the temporary file while the target is a
  // plain file that may be written, so that writing it in place is still open to the caller.
  bool may_write_in_place() const { return may_write_in_place_; }
  // Flushes the temporary file to disk and renames it over the target; on failure the
  // temporary file is removed.
  base::Expected<void> commit();

 private:
  std::filesystem::path destination_;  // the file the rename replaces
  std::filesystem::path temp_;
  bool created_ = false;
  bool may_write_in_place_ = false;
};

}  // namespace cuelark::base
