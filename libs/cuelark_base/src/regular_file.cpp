/*
 * Opens a path for reading only after checking, both before and after the open, that it names a
 * regular file. The open is non-blocking, so a FIFO put at the path in between cannot stall it.
 * The descriptor is set back to blocking before it is returned, and any failure after the open
 * closes it through the destructor.
 */
#include "cuelark/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "descriptor.h"

namespace cuelark::base {
namespace {

constexpr const char* kNotRegular = "not a regular file";

}  // namespace

base::Expected<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return detail::last_error();
  if (!S_ISREG(before.st_mode)) return base::fail(kNotRegular);
  // Not blocking: what stands at the path may have changed since it was looked at.
  RegularFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), 0);
  if (file.fd_ < 0) return detail::last_error();
  struct stat opened {};
  if (::fstat(file.fd_, &opened) != 0) return detail::last_error();
  // Checked again on the open descriptor, since the earlier stat may describe a different file.
  if (!S_ISREG(opened.st_mode)) return base::fail(kNotRegular);
  const int flags = ::fcntl(file.fd_, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return detail::last_error();
  }
  file.size_ = static_cast<std::uint64_t>(opened.st_size);
  return file;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace cuelark::base
