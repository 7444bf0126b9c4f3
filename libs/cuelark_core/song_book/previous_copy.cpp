#include "song_book/previous_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cuelark/base/files.h"
#include "cuelark/base/text.h"

namespace cuelark::detail {
namespace fs = std::filesystem;
namespace {

std::string system_text(int error_number) {
  return std::system_category().message(error_number);
}

// A copied file is on disk before it takes the place of the last copy.
bool synced(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::fsync(fd) == 0;
  ::close(fd);
  return done;
}

}  // namespace

fs::path previous_copy_path(const fs::path& catalog_path) {
  fs::path name = catalog_path.stem();
  name += ".previous";
  name += catalog_path.extension();
  return catalog_path.parent_path() / name;
}

PreviousCopy::PreviousCopy(const fs::path& catalog_path, fs::path copy_path)
    : book_(base::write_destination(catalog_path)),
      copy_path_(std::move(copy_path)),
      destination_(base::write_destination(copy_path_)),
      temp_(base::random_temp_name(destination_)) {}

PreviousCopy::~PreviousCopy() {
  if (held_) ::unlink(temp_.c_str());
}

Result<void> PreviousCopy::hold() {
  const auto failed = [&](const std::string& why) {
    return fail(CoreError::io(fmt::format("Cannot keep the previous Song Book as {}: {}",
                                          base::path_text(copy_path_), why)));
  };
  base::remove_stale_temp_files(destination_);
  if (::link(book_.c_str(), temp_.c_str()) == 0) {
    held_ = true;
    return {};
  }
  // Held from here on, so that a copy cut short is removed with the rest.
  held_ = true;
  std::error_code ec;
  fs::copy_file(book_, temp_, fs::copy_options::none, ec);
  if (ec) return failed(ec.message());
  if (!synced(temp_)) return failed(system_text(errno));
  return {};
}

Result<void> PreviousCopy::commit() {
  if (::rename(temp_.c_str(), destination_.c_str()) != 0) {
    // The old Song Book now lives only under the temporary name: it stays there, and the
    // operator is told where.
    held_ = false;
    return fail(CoreError::io(fmt::format(
        "The Song Book was rebuilt, but its previous version could not be kept as {}: {}\nIt "
        "is still in {}",
        base::path_text(copy_path_), system_text(errno), base::path_text(temp_))));
  }
  held_ = false;
  return {};
}

}  // namespace cuelark::detail
