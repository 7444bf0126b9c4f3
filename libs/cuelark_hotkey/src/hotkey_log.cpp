/*
 * Writes hotkey diagnostics. Each message goes to stderr and is also appended to a log file under
 * CUELARK_DATA, or else under the home folder, prefixed with the Unix time in seconds. If the
 * folder cannot be made or the file cannot be opened, only the stderr line is written. The file
 * also names the running executable for log lines.
 */
#include "cuelark/hotkey/hotkey_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cuelark/base/env.h"

namespace cuelark::hotkey {
namespace {

long long unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before the epoch gives 0 rather than a negative stamp.
  return seconds < 0 ? 0 : seconds;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; any other error, or a write of zero bytes, abandons the
    // rest of the line.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void hotkey_log(std::string_view message) {
  const long long seconds = unix_seconds();
  const std::string console_line = fmt::format("{}\n", message);
  std::fwrite(console_line.data(), 1, console_line.size(), stderr);

  const std::filesystem::path path = log_path();
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  // O_APPEND puts every write at the end of the file, whichever thread or process writes. The 0666
  // mode is narrowed by the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write of the whole line, so lines of the main and poll threads never interleave.
  write_all(fd, fmt::format("[{}] {}\n", seconds, message));
  ::close(fd);
}

std::filesystem::path log_path() {
  if (auto data = base::env_get("CUELARK_DATA")) return std::filesystem::path(*data) / "hotkey.log";
  return std::filesystem::path(base::home_folder()) / ".cuelark" / "hotkey.log";
}

std::filesystem::path current_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the fixed name "cuelark-desktop" is returned.
  if (ec || path.empty()) return "cuelark-desktop";
  return path;
}

}  // namespace cuelark::hotkey
