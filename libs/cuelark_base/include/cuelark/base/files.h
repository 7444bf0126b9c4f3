#pragma once
// Whole-file reads and writes for the configuration files. Errors are the system's text
// for the failure, without the path: callers put it into their own messages.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "cuelark/base/expected.h"

namespace cuelark::base {

// The file's whole content; bytes that are not UTF-8 are a failure.
base::Expected<std::string> read_utf8_file(const std::filesystem::path& path);
// The same for a file that may hold at most `max_bytes`: a larger one fails with `too_large`
// from its size alone, before any of it is held, and one that grows past the limit while it
// is read fails as soon as it does.
base::Expected<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes,
                                           std::string_view too_large);

// Creates or truncates the file and writes `content` to it. A failure part way leaves the
// file as far as it got.
base::Expected<void> write_file(const std::filesystem::path& path, std::string_view content);

// The file that a write to `path` changes: the file a symbolic link points to (where it
// can be resolved), else `path` itself.
std::filesystem::path write_destination(const std::filesystem::path& path);

// Writes `content` to a new file beside the destination, then renames it over it (a
// FileReplacement), so a failure leaves the old file untouched. As a write into the file would, it
// keeps the operator's link and the file's permissions, and refuses a file that may not be written.
// Where the folder refuses the new file but the file itself may be written, the content is
// written in place instead, over the old bytes and never truncating them: followed by spaces up
// to the old length where it is shorter, so that a save killed part way leaves the old content
// or the new one, for readers that take white space after it (as the JSON readers do).
base::Expected<void> replace_file(const std::filesystem::path& path, std::string_view content);

// A fresh name for the temporary file of a save of `destination`, beside it:
// ".{name}.{16 hex digits}.tmp", the name shortened where the whole would not fit.
std::filesystem::path random_temp_name(const std::filesystem::path& destination);

// Removes the temporary files that saves of `destination` left beside it when they were cut
// short: only names of the two forms our saves have given (the one above, and
// "{name}.tmp-{pid}-{n}" of earlier configuration saves), only regular files, and only those
// untouched for longer than any save still writing one would leave it. A temporary name shortened
// to fit could be another file's, so such names are never removed. Failures are ignored: the save
// goes on.
void remove_stale_temp_files(const std::filesystem::path& destination);

}  // namespace cuelark::base
