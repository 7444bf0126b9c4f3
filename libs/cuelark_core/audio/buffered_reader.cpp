#include "audio/buffered_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace cuelark::audio {
namespace {

// strerror may share one buffer between threads; several audio threads open files at once.
std::string error_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace

base::Expected<std::unique_ptr<BufferedReader>> BufferedReader::open(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    std::string text = error_text(errno);
    ::close(fd);
    return tl::unexpected(std::move(text));
  }
  // A folder opens for reading on Linux but cannot be read; say so where it is opened.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return tl::unexpected(error_text(EISDIR));
  }
  return std::unique_ptr<BufferedReader>(new BufferedReader(fd, info.st_size));
}

BufferedReader::~BufferedReader() {
  ::close(fd_);
}

bool BufferedReader::fill() {
  buffer_start_ = position_;
  buffer_length_ = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer_->data(), kBufferSize, buffer_start_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    buffer_length_ = static_cast<std::size_t>(got);
    return true;
  }
}

std::int64_t BufferedReader::read(void* out, std::size_t size) {
  auto* dest = static_cast<std::byte*>(out);
  std::size_t copied = 0;
  while (copied < size) {
    const std::int64_t in_buffer = position_ - buffer_start_;
    if (in_buffer < 0 || in_buffer >= static_cast<std::int64_t>(buffer_length_)) {
      // Large requests go straight to the file instead of through the buffer.
      if (size - copied >= kBufferSize) {
        const ssize_t got = ::pread(fd_, dest + copied, size - copied, position_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return copied > 0 ? static_cast<std::int64_t>(copied) : -1;
        position_ += got;
        copied += static_cast<std::size_t>(got);
        break;
      }
      if (!fill()) return copied > 0 ? static_cast<std::int64_t>(copied) : -1;
      if (buffer_length_ == 0) break;
      continue;
    }
    const std::size_t offset = static_cast<std::size_t>(in_buffer);
    const std::size_t take = std::min(size - copied, buffer_length_ - offset);
    std::memcpy(dest + copied, buffer_->data() + offset, take);
    copied += take;
    position_ += static_cast<std::int64_t>(take);
  }
  return static_cast<std::int64_t>(copied);
}

std::int64_t BufferedReader::seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = position_;
      break;
    case SEEK_END:
      base = size_;
      break;
    default:
      return -1;
  }
  const std::int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = target;  // the buffer stays valid; read() checks whether it covers the position
  return position_;
}

}  // namespace cuelark::audio
