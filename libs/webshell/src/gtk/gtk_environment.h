#pragma once
// Settings GTK, WebKit and the libraries below them read from the process environment, made
// once before any of them starts. A variable the user has set is left as it is, so a developer
// can always switch a setting back.

#include <span>
#include <string_view>

namespace webshell {

struct EnvDefault {
  std::string_view name;
  std::string_view value;
};

// Sets each variable that is not set yet (set but empty counts as set).
void apply_env_defaults(std::span<const EnvDefault> defaults);

// The shell's defaults and the window process kept free of EGL; once per process, on the main
// thread before GTK starts and before the shell starts any thread.
void prepare_engine_environment();

}  // namespace webshell
