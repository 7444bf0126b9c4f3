/*
 * Replaces a file by way of a temporary file. The constructor picks a random temporary name beside
 * the write destination. create() must run before commit(): it makes that file empty and gives it
 * the replaced file's permission bits. commit() flushes the file to disk and renames it over the
 * destination. Until commit succeeds, the destructor deletes the temporary file, so a failure
 * leaves the old file in place. create_parent_folder makes any missing folders above a file.
 */
#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cuelark/base/files.h"
#include "cuelark/base/text.h"

namespace cuelark::detail {
namespace fs = std::filesystem;
namespace {

CoreError write_error(const fs::path& target, int error_number) {
  return CoreError::io(fmt::format("Cannot write {}: {}", base::path_text(target),
                                   std::generic_category().message(error_number)));
}

}  // namespace

Result<void> create_parent_folder(const fs::path& file) {
  const fs::path parent = file.parent_path();
  // A bare file name has an empty parent, which is the working folder, so nothing needs creating.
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

FileReplacement::FileReplacement(fs::path target)
    : target_(std::move(target)),
      destination_(base::write_destination(target_)),
      temp_(base::random_temp_name(destination_)) {}

FileReplacement::~FileReplacement() {
  if (created_) {
    ::unlink(temp_.c_str());
  }
}

Result<void> FileReplacement::create() {
  base::remove_stale_temp_files(destination_);
  // The mode is narrowed by the umask for a new file, as any program's new file would be.
  struct stat old {};
  const bool replaces_file = ::stat(destination_.c_str(), &old) == 0;
  // A file the operator made read-only stays as it is, as a write into it would fail.
  if (replaces_file && ::access(destination_.c_str(), W_OK) != 0) {
    return fail(write_error(target_, errno));
  }
  // O_EXCL fails rather than reuse a file already lying at the random name.
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return fail(write_error(target_, errno));
  }
  // Set before the mode change, so the destructor still removes the file if fchmod fails.
  created_ = true;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  const bool same_mode = !replaces_file || ::fchmod(fd, old.st_mode & 07777) == 0;
  // errno is read before close, which could overwrite it.
  const int chmod_error = errno;
  ::close(fd);
  if (!same_mode) {
    return fail(write_error(target_, chmod_error));
  }
  return {};
}

Result<void> FileReplacement::commit() {
  const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail(write_error(target_, errno));
  }
  // The content reaches the disk before the destination's name points to it.
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (!synced) {
    return fail(write_error(target_, sync_error));
  }
  if (::rename(temp_.c_str(), destination_.c_str()) != 0) {
    return fail(write_error(target_, errno));
  }
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  created_ = false;
  return {};
}

}  // namespace cuelark::detail
