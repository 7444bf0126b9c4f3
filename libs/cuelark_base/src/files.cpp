#include "cuelark/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "cuelark/base/file_replacement.h"
#include "cuelark/base/text.h"
#include "descriptor.h"

namespace cuelark::base {
namespace {

using detail::Descriptor;
using detail::last_error;

// What the random form adds around the file's name: the leading ".", ".", 16 hex digits and
// ".tmp".
constexpr std::size_t kRandomFormAdds = 22;
constexpr std::size_t kLongestName = NAME_MAX;
constexpr std::string_view kNumberedFormMark = ".tmp-";

// A save writes its temporary file until the rename; its quiet stretches (the workbook
// library assembling its parts, the flush to a slow stick) last seconds. Another instance of
// the program on the same data folder may be saving the same file right now, so only a file
// left alone for a minute counts as cut short; leftovers younger than that go at a later save.
constexpr auto kStaleAfter = std::chrono::seconds(60);

bool all_of_kind(std::string_view text, bool (*is_kind)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_kind);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}

// ".{name}.{16 hex digits}.tmp" for the whole name; a shortened name is never recognised.
bool is_random_temp_of(std::string_view candidate, std::string_view name) {
  if (name.size() > kLongestName - kRandomFormAdds ||
      candidate.size() != name.size() + kRandomFormAdds || !candidate.starts_with('.') ||
      !candidate.ends_with(".tmp")) {
    return false;
  }
  candidate.remove_prefix(1);
  if (!candidate.starts_with(name)) return false;
  candidate.remove_prefix(name.size());
  return candidate.starts_with('.') && all_of_kind(candidate.substr(1, 16), is_lower_hex);
}

// "{name}.tmp-{pid}-{n}".
bool is_numbered_temp_of(std::string_view candidate, std::string_view name) {
  if (!candidate.starts_with(name)) return false;
  candidate.remove_prefix(name.size());
  if (!candidate.starts_with(kNumberedFormMark)) return false;
  candidate.remove_prefix(kNumberedFormMark.size());
  const std::size_t dash = candidate.find('-');
  return dash != std::string_view::npos && all_of_kind(candidate.substr(0, dash), is_digit) &&
         all_of_kind(candidate.substr(dash + 1), is_digit);
}

bool is_stale(const struct stat& file) {
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(file.st_mtim.tv_sec) +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(file.st_mtim.tv_nsec)));
  return modified + kStaleAfter < std::chrono::system_clock::now();
}

// Writes `content` over the file's bytes from its start, padded with spaces to the old length,
// in one write and with no truncation first: the readers of our files take white space after
// the text, so a process killed during the save leaves the old text or the new one, never an
// empty or cut file. The kernel copies a write a page at a time and a kill stops it only
// between pages, so the one write lands whole for any text that fits a page, as the
// configuration files do.
base::Expected<void> write_over_in_place(const std::filesystem::path& path,
                                         std::string_view content) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return last_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return last_error();
  std::string padded(content);
  if (status.st_size > 0 && static_cast<std::uintmax_t>(status.st_size) > padded.size()) {
    padded.resize(static_cast<std::size_t>(status.st_size), ' ');
  }
  return detail::write_all(file, padded);
}

}  // namespace

base::Expected<std::string> read_utf8_file(const std::filesystem::path& path) {
  return read_utf8_file(path, std::numeric_limits<std::size_t>::max(), {});
}

base::Expected<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes,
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

base::Expected<void> write_file(const std::filesystem::path& path, std::string_view content) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return last_error();
  return detail::write_all(file, content);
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

base::Expected<void> replace_file(const std::filesystem::path& path, std::string_view content) {
  FileReplacement replacement(path);
  if (auto created = replacement.create(content); !created) {
    // A folder where the operator may change the file but not add one (an administrator's
    // install) still takes the file in place: the operator's settings outweigh the safety of
    // the rename.
    if (replacement.may_write_in_place()) {
      return write_over_in_place(replacement.destination(), content);
    }
    return created;
  }
  return replacement.commit();
}

std::filesystem::path random_temp_name(const std::filesystem::path& destination) {
  std::random_device seed;
  const auto suffix = (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
  const std::string name = destination.filename().native();
  return destination.parent_path() /
         fmt::format(".{}.{:016x}.tmp", name.substr(0, kLongestName - kRandomFormAdds), suffix);
}

void remove_stale_temp_files(const std::filesystem::path& destination) {
  const std::string name = destination.filename().native();
  if (name.empty()) return;
  const std::filesystem::path parent = destination.parent_path();
  DIR* const folder = ::opendir(parent.empty() ? "." : parent.c_str());
  if (folder == nullptr) return;
  const int folder_fd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view candidate = entry->d_name;
    if (!is_random_temp_of(candidate, name) && !is_numbered_temp_of(candidate, name)) continue;
    // Never through a link, and never a folder: ours are plain files.
    struct stat found {};
    if (::fstatat(folder_fd, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(found.st_mode) || !is_stale(found)) {
      continue;
    }
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(folder);
}

}  // namespace cuelark::base
