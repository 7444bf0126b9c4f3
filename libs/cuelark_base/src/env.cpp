#include "cuelark/base/env.h"

#include <cstdlib>
#include <mutex>
#include <utility>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX names no header

namespace cuelark::base {
namespace {
// Guards every getenv/setenv of the program: setenv may move the environment block while
// another thread reads it.
std::mutex& environment_lock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

std::optional<std::string> env_get(const std::string& name) {
  const std::lock_guard guard(environment_lock());
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): guarded
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void env_set(const std::string& name, const std::string& value) {
  const std::lock_guard guard(environment_lock());
  ::setenv(name.c_str(), value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): guarded
}

void env_unset(const std::string& name) {
  const std::lock_guard guard(environment_lock());
  ::unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): guarded
}

std::string home_folder() {
  if (auto home = env_get("HOME")) return std::move(*home);
  if (auto profile = env_get("USERPROFILE")) return std::move(*profile);
  return ".";
}

std::tm local_time(std::time_t when) {
  const std::lock_guard guard(environment_lock());
  std::tm local{};
  ::localtime_r(&when, &local);
  return local;
}

void with_environment(const std::function<void(char* const* environment)>& work) {
  const std::lock_guard guard(environment_lock());
  work(environ);
}

}  // namespace cuelark::base
