#include "cuelark/base/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cuelark/base/files.h"

namespace cuelark::base {
namespace fs = std::filesystem;
namespace {

tl::unexpected<std::string> system_error(int error_number) {
  return tl::unexpected(std::generic_category().message(error_number));
}

}  // namespace

FileReplacement::FileReplacement(const fs::path& target)
    : destination_(write_destination(target)), temp_(random_temp_name(destination_)) {}

FileReplacement::~FileReplacement() {
  if (created_) {
    ::unlink(temp_.c_str());
  }
}

tl::expected<void, std::string> FileReplacement::create() {
  remove_stale_temp_files(destination_);
  // The mode is narrowed by the umask for a new file, as any program's new file would be.
  struct stat old {};
  const bool replaces_file = ::stat(destination_.c_str(), &old) == 0;
  // A file the operator made read-only stays as it is, as a write into it would fail.
  if (replaces_file && ::access(destination_.c_str(), W_OK) != 0) {
    return system_error(errno);
  }
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return system_error(errno);
  }
  created_ = true;
  const bool same_mode = !replaces_file || ::fchmod(fd, old.st_mode & 07777) == 0;
  const int chmod_error = errno;
  ::close(fd);
  if (!same_mode) {
    return system_error(chmod_error);
  }
  return {};
}

tl::expected<void, std::string> FileReplacement::commit() {
  const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return system_error(errno);
  }
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (!synced) {
    return system_error(sync_error);
  }
  if (::rename(temp_.c_str(), destination_.c_str()) != 0) {
    return system_error(errno);
  }
  created_ = false;
  return {};
}

}  // namespace cuelark::base
