/*
 * Test helpers: a uniquely named temporary folder that is removed with everything in it on
 * destruction, reading and writing whole files, moving a file's times an hour back, and scope
 * guards for one environment variable and for the working folder. Each guard records the old value
 * in its constructor and puts it back in its destructor.
 */
#include "cuelark/testing/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "cuelark/base/env.h"

namespace cuelark::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cuelark-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Every call takes an error code, so the destructor never throws; the first error stops the
    // walk, and removal is still attempted.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  // A bare file name has no parent path, so no folder is created for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  // The whole file is copied across; an empty file gives an empty string.
  text << in.rdbuf();
  return text.str();
}

void make_an_hour_old(const std::filesystem::path& path) {
  // Access and modification times are both set to now minus 3600 seconds. AT_SYMLINK_NOFOLLOW
  // makes a symlink's own times change, not its target's.
  const timespec hour_ago{.tv_sec = ::time(nullptr) - 3600, .tv_nsec = 0};
  const timespec times[2] = {hour_ago, hour_ago};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + path.string());
  }
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(base::env_get(name_)) {
  // A value of nullopt unsets the variable for the guard's lifetime.
  if (value) {
    base::env_set(name_, *value);
  } else {
    base::env_unset(name_);
  }
}

ScopedEnv::~ScopedEnv() {
  // A variable that was absent before is unset again, not set to an empty string.
  if (old_) {
    base::env_set(name_, *old_);
  } else {
    base::env_unset(name_);
  }
}

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& dir)
    : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code ec;
  // The error is ignored, so if the old folder is gone the working folder stays where the test
  // left it.
  std::filesystem::current_path(old_, ec);
}

}  // namespace cuelark::testing
