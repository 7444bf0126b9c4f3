#pragma once
// A file opened for reading only when it is a regular file (links followed). A FIFO, a device
// or a folder at the path is refused before it is opened, and the open itself never waits: a
// FIFO put there in the meantime is refused as well, without blocking on a writer that never
// comes.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "cuelark/base/expected.h"

namespace cuelark::base {

class RegularFile {
 public:
  // The system's text for the failure, or "not a regular file".
  static base::Expected<RegularFile> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  RegularFile& operator=(RegularFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(size_, other.size_);
    return *this;
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Hands the descriptor over; the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace cuelark::base
