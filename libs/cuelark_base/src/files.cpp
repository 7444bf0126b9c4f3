#include "cuelark/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "cuelark/base/text.h"

namespace cuelark::base {
namespace {

std::string system_text(int error) {
  return std::system_category().message(error);
}

tl::unexpected<std::string> last_error() {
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
  bool close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// With `sync`, the bytes reach the disk before the file is closed.
tl::expected<void, std::string> write_all(Descriptor& file, std::string_view content, bool sync) {
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (sync && ::fsync(file.get()) != 0) return last_error();
  if (!file.close_checked()) return last_error();
  return {};
}

}  // namespace

tl::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  return read_utf8_file(path, std::numeric_limits<std::size_t>::max(), {});
}

tl::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path,
                                                      std::size_t max_bytes,
                                                      std::string_view too_large) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return last_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return last_error();
  if (status.st_size > 0 && static_cast<std::uintmax_t>(status.st_size) > max_bytes)
    return tl::unexpected(std::string(too_large));
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    // A pipe has no size up front, and a file may grow while it is read.
    if (static_cast<std::size_t>(got) > max_bytes - content.size())
      return tl::unexpected(std::string(too_large));
    content.append(buffer, static_cast<std::size_t>(got));
  }
  if (!is_valid_utf8(content)) {
    return tl::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return content;
}

tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                           std::string_view content) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return last_error();
  return write_all(file, content, /*sync=*/false);
}

std::filesystem::path write_destination(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  if (fs::path resolved = fs::canonical(path, ec); !ec) return resolved;
  // A dangling link: the file is made at the place it names, as a write through it would.
  fs::path named = fs::read_symlink(path, ec);
  if (ec) return path;
  if (named.is_relative()) named = path.parent_path() / named;
  fs::path resolved = fs::weakly_canonical(named, ec);
  return ec ? named : resolved;
}

tl::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                             std::string_view content) {
  const std::filesystem::path destination = write_destination(path);
  struct stat old {};
  const bool replaces_file = ::stat(destination.c_str(), &old) == 0;
  if (replaces_file && ::access(destination.c_str(), W_OK) != 0) return last_error();

  // A fresh name beside the file (same file system, so the rename is atomic); O_EXCL never
  // reuses a file that is already there, and the usual mode and umask apply to a new file.
  static std::atomic<unsigned> counter{0};
  std::string temp_name;
  Descriptor file(-1);
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp_name = destination.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1));
    file = Descriptor(::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.valid() && errno != EEXIST) break;
  }
  if (!file.valid()) return last_error();

  tl::expected<void, std::string> written;
  if (replaces_file && ::fchmod(file.get(), old.st_mode & 07777) != 0) written = last_error();
  if (written) written = write_all(file, content, /*sync=*/true);
  if (written && std::rename(temp_name.c_str(), destination.c_str()) != 0) {
    written = last_error();
  }
  if (!written) ::unlink(temp_name.c_str());
  return written;
}

}  // namespace cuelark::base
