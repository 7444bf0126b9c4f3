#include "cuelark/base/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cuelark/base/files.h"
#include "descriptor.h"

namespace cuelark::base {
namespace fs = std::filesystem;
namespace {

tl::unexpected<std::string> system_error(int error_number) {
  return tl::unexpected(detail::system_text(error_number));
}

}  // namespace

FileReplacement::FileReplacement(const fs::path& target)
    : destination_(write_destination(target)), temp_(random_temp_name(destination_)) {}

FileReplacement::~FileReplacement() {
  if (created_) {
    ::unlink(temp_.c_str());
  }
}

base::Expected<void> FileReplacement::create(std::string_view content) {
  remove_stale_temp_files(destination_);
  // The mode is narrowed by the umask for a new file, as any program's new file would be.
  struct stat old {};
  const bool replaces_file = ::stat(destination_.c_str(), &old) == 0;
  // A file the operator made read-only stays as it is, as a write into it would fail.
  if (replaces_file && ::access(destination_.c_str(), W_OK) != 0) {
    return system_error(errno);
  }
  // O_EXCL never reuses a file that is already there.
  detail::Descriptor file(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.valid()) {
    const int open_error = errno;
    may_write_in_place_ =
        (open_error == EACCES || open_error == EPERM) && replaces_file && S_ISREG(old.st_mode);
    return system_error(open_error);
  }
  created_ = true;
  if (replaces_file && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
    return system_error(errno);
  }
  return detail::write_all(file, content);
}

base::Expected<void> FileReplacement::commit() {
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
