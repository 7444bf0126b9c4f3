#pragma once
// What the base's file functions share: an owned file descriptor, writing a whole text through
// one, and the system's text for a failure.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "cuelark/base/expected.h"

namespace cuelark::base::detail {

inline std::string system_text(int error) {
  return std::system_category().message(error);
}

inline tl::unexpected<std::string> last_error() {
  return tl::unexpected(system_text(errno));
}

// Owns a file descriptor; closing is checked by `close_checked` where it matters.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // False when the system reports a failure while closing (a delayed write error).
  [[nodiscard]] bool close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all of `content` and closes the file.
inline base::Expected<void> write_all(Descriptor& file, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (!file.close_checked()) return last_error();
  return {};
}

}  // namespace cuelark::base::detail
