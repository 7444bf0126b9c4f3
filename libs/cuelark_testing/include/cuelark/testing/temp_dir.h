#pragma once
// Helpers for tests that work on real files: a temporary folder that removes itself, whole
// file reads and writes, and an environment variable override that restores the old value.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cuelark::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating its parent folders.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
// Sets the modification time of `path` (of a link itself, not what it names) an hour back, as
// a file left by something long gone would have it.
void make_an_hour_old(const std::filesystem::path& path);

// Sets (or, with nothing, unsets) an environment variable through the program's
// environment lock and puts the old value back when it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working folder for the scope of the object.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir);
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace cuelark::testing
