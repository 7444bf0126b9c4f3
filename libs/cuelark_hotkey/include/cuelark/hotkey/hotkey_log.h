#pragma once
// The hotkey log: every line goes to standard error and is appended to "hotkey.log", so
// the operator can see afterwards which pedals fired.

#include <filesystem>
#include <string_view>

namespace cuelark::hotkey {

// Writes the message to standard error and appends "[{seconds since 1970}] {message}" to
// the log file. Takes no lock (every call is one append) and ignores every failure.
void hotkey_log(std::string_view message);

// CUELARK_DATA/hotkey.log when that variable is set (even empty), else
// {HOME, else USERPROFILE, else "."}/.cuelark/hotkey.log. Read anew at every call.
std::filesystem::path log_path();

// The running program's full path, or "cuelark-desktop" when the system cannot tell it.
std::filesystem::path current_executable();

}  // namespace cuelark::hotkey
