#pragma once
// Whole-file reads and writes for the configuration files. Errors are the system's text
// for the failure, without the path: callers put it into their own messages.

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace cuelark::base {

// The file's whole content; bytes that are not UTF-8 are a failure.
tl::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

// Creates or truncates the file and writes `content` to it. A failure part way leaves the
// file as far as it got.
tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                           std::string_view content);

// Writes `content` to a new file beside `path`, then renames it over `path`, so a failure
// leaves the old file untouched.
tl::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                             std::string_view content);

}  // namespace cuelark::base
