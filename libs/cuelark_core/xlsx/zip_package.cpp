/*
 * Opens a zip package through libzip, from a file or from bytes in memory, and reads its parts
 * whole, block by block, or as just their first and last bytes. Every read finds the part with
 * `locate`, which ignores case, and then goes through the private `stream` template. That template
 * inflates 64 KiB at a time and hands each chunk to a callback that may stop the read as too big.
 * `Archive` owns the libzip handle and, for a package opened from memory, the buffer libzip reads
 * from.
 */
#include "xlsx/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "cuelark/base/regular_file.h"

namespace cuelark::xlsx::detail {
namespace {

// Builds a temporary zip_error_t from the code so libzip can word it, then finishes it before
// returning the copied text.
std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string too_big(const std::string& part) {
  return fmt::format("{} inflates to more than {} bytes, the limit for one part", part,
                     kMaxPartBytes);
}

// A part's header may claim any size: never reserve more than this up front.
constexpr std::size_t kInitialReserve = std::size_t{4} << 20;

// The package that `source` reads (none when making the source failed). On failure the source,
// and whatever it reads from, is still ours to free. Takes `error` over and finishes it.
base::Expected<zip_t*> open_source(zip_source_t* source, zip_error_t& error) {
  zip_t* zip = nullptr;
  if (source != nullptr) {
    zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (zip == nullptr) zip_source_free(source);
  }
  // A null source reaches here too, so the error the caller's create call filled in is reported
  // the same way as a failed open.
  if (zip == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return base::fail(std::move(text));
  }
  zip_error_fini(&error);
  return zip;
}

}  // namespace

// The destructor body runs before the members are destroyed, so `bytes` is still alive while
// zip_discard closes the handle that reads from it.
struct ZipPackage::Archive {
  zip_t* zip = nullptr;
  std::string bytes;  // the package itself when it was opened from memory

  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

// These are defaulted here, not in the header, because destroying a unique_ptr needs the complete
// Archive type.
ZipPackage::ZipPackage(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

base::Expected<ZipPackage> ZipPackage::open_file(const std::filesystem::path& path) {
  // The file is opened once and libzip reads that one file: looking the path up again would
  // meet a Song Book saved by rename in between as half of each, or as no zip archive at all.
  auto file = base::RegularFile::open(path);
  if (!file) return base::fail(std::move(file.error()));
  FILE* stream = ::fdopen(file->fd(), "rb");
  if (stream == nullptr) return base::fail(std::system_category().message(errno));
  file->release();  // the stream owns the descriptor now

  zip_error_t error;
  zip_error_init(&error);
  // Offset 0 and length -1 make libzip read the stream to its end.
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  // When the source cannot be made, the stream was never handed to libzip, so it is closed here.
  if (source == nullptr) std::fclose(stream);
  auto zip = open_source(source, error);
  if (!zip) return base::fail(std::move(zip.error()));
  auto archive = std::make_unique<Archive>();
  archive->zip = *zip;
  return ZipPackage(std::move(archive));
}

base::Expected<ZipPackage> ZipPackage::open_bytes(std::string bytes) {
  auto archive = std::make_unique<Archive>();
  archive->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  // Passing 0 as freep means libzip never frees the buffer. Moving the unique_ptr into ZipPackage
  // leaves the string where it is, so the pointer stays valid for the handle's life.
  zip_source_t* source =
      zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &error);
  auto zip = open_source(source, error);
  if (!zip) return base::fail(std::move(zip.error()));
  archive->zip = *zip;
  return ZipPackage(std::move(archive));
}

std::optional<std::uint64_t> ZipPackage::locate(const std::string& part) const {
  const zip_int64_t index = zip_name_locate(archive_->zip, part.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

template <class Take>
base::Expected<void> ZipPackage::stream(std::uint64_t index, const std::string& part,
                                        Take&& take) const {
  zip_t* zip = archive_->zip;
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (file == nullptr) return base::fail(fmt::format("{}: {}", part, zip_strerror(zip)));

  // The chunk lives on the stack, so memory use does not grow with the part's size.
  char chunk[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
    if (got < 0) {
      std::string text = fmt::format("{}: {}", part, zip_file_strerror(file));
      zip_fclose(file);
      return base::fail(std::move(text));
    }
    // A read of 0 bytes marks the end of the inflated stream.
    if (got == 0) break;
    // The callback's refusal is the only way a read stops early, and it is always reported as the
    // part being too big.
    if (!take(std::string_view(chunk, static_cast<std::size_t>(got)))) {
      zip_fclose(file);
      return base::fail(too_big(part));
    }
  }
  // A CRC mismatch shows only when the stream is closed.
  if (const int code = zip_fclose(file); code != 0) {
    return base::fail(fmt::format("{}: {}", part, zip_code_text(code)));
  }
  return {};
}

base::Expected<std::optional<std::string>> ZipPackage::read_optional(std::string_view name) const {
  const std::string part(name);
  const auto index = locate(part);
  if (!index) return std::optional<std::string>();

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_->zip, *index, 0, &stat) != 0) {
    return base::fail(fmt::format("{}: {}", part, zip_strerror(archive_->zip)));
  }
  // A header that already claims more than the limit is refused before anything is inflated.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxPartBytes) {
    return base::fail(too_big(part));
  }
  std::string content;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) {
    // For example, a header claiming 100 MB reserves only 4 MiB; the string grows past that only
    // as real bytes arrive.
    content.reserve(std::min<std::size_t>(static_cast<std::size_t>(stat.size), kInitialReserve));
  }
  // The header's size is not trusted: the inflated stream itself is counted.
  auto streamed = stream(*index, part, [&](std::string_view piece) {
    // The check comes before the append, so `content` never exceeds kMaxPartBytes, even when the
    // header understated the size.
    if (content.size() + piece.size() > kMaxPartBytes) return false;
    content.append(piece);
    return true;
  });
  if (!streamed) return base::fail(std::move(streamed.error()));
  return std::optional<std::string>(std::move(content));
}

base::Expected<bool> ZipPackage::read_in_blocks(
    std::string_view name, const std::function<void(std::string_view)>& take) const {
  const std::string part(name);
  const auto index = locate(part);
  if (!index) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_->zip, *index, 0, &stat) != 0) {
    return base::fail(fmt::format("{}: {}", part, zip_strerror(archive_->zip)));
  }
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxPartBytes) {
    return base::fail(too_big(part));
  }
  std::size_t inflated = 0;  // the header's size is not trusted: the stream itself is counted
  auto streamed = stream(*index, part, [&](std::string_view piece) {
    if (inflated + piece.size() > kMaxPartBytes) return false;
    inflated += piece.size();
    // `take` sees only blocks that keep the running total within the limit.
    take(piece);
    return true;
  });
  if (!streamed) return base::fail(std::move(streamed.error()));
  return true;
}

base::Expected<std::string> ZipPackage::read(std::string_view name) const {
  auto part = read_optional(name);
  if (!part) return base::fail(std::move(part.error()));
  // Only the case of a missing part is turned into an error here; read errors pass through
  // unchanged.
  if (!part->has_value()) return base::fail(fmt::format("the package has no part {}", name));
  return std::move(**part);
}

base::Expected<std::vector<std::string>> ZipPackage::part_names() const {
  zip_t* zip = archive_->zip;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) return base::fail(zip_strerror(zip));
    names.emplace_back(name);
  }
  return names;
}

base::Expected<ZipPackage::PartEnds> ZipPackage::read_ends(std::string_view name,
                                                           std::size_t count) const {
  const std::string part(name);
  const auto index = locate(part);
  if (!index) return base::fail(fmt::format("the package has no part {}", part));
  PartEnds ends;
  auto streamed = stream(*index, part, [&](std::string_view piece) {
    // For example, with count 4 and pieces "abcdef" then "gh", head becomes "abcd" and tail
    // becomes "cdef" and then "efgh". The callback never refuses, so no size limit applies, and at
    // most 2×count bytes are held.
    if (ends.head.size() < count) {
      ends.head.append(piece.substr(0, count - ends.head.size()));
    }
    ends.tail.append(piece);
    if (ends.tail.size() > count) ends.tail.erase(0, ends.tail.size() - count);
    return true;
  });
  if (!streamed) return base::fail(std::move(streamed.error()));
  return ends;
}

}  // namespace cuelark::xlsx::detail
