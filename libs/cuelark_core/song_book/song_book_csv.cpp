// The Song Book as CSV text: refused when it is a saved setlist or has no Song ID column, and
// the CSV reader's failures told in the Song Book's words.

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "cuelark/base/regular_file.h"
#include "cuelark/base/text.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "song_book/csv_records.h"
#include "song_book/song_book_rows.h"

namespace cuelark {

CoreError csv_err(std::string_view reader_error, const std::filesystem::path& path) {
  // "fields" is the reader's word when records differ in their number of fields.
  if (reader_error.find("fields") != std::string_view::npos) {
    return CoreError::internal(fmt::format(
        "CSV column mismatch: {}\nFile: {}\nUse catalogs/Song Book.xlsx for the Song Book.",
        reader_error, base::path_text(path)));
  }
  return CoreError::io(fmt::format("CSV {}: {}", base::path_text(path), reader_error));
}

namespace detail {
namespace {

constexpr std::string_view kByteOrderMarkCharacter = "\xEF\xBB\xBF";

// The first line that holds anything but white space and byte-order marks, with those
// trimmed from it. A mark on a line of its own (a file that starts with one and a blank line)
// leaves that line blank, so the setlist below it is still seen.
std::string_view first_non_blank_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = base::trim_white_space(text.substr(0, end));
    while (line.starts_with(kByteOrderMarkCharacter))
      line.remove_prefix(kByteOrderMarkCharacter.size());
    line = base::trim_white_space(line);
    if (!line.empty()) return line;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return {};
}

// Headers and fields alike, quoted or not, lose the white space around them.
void trim_in_place(std::string& field) {
  const std::string_view kept = base::trim_white_space(field);
  const auto start = static_cast<std::size_t>(kept.data() - field.data());
  field.erase(start + kept.size());
  field.erase(0, start);
}

}  // namespace

Result<Catalog> read_csv_catalog(const std::filesystem::path& path) {
  const auto cannot_read = [&](std::string_view why) {
    return CoreError::io(fmt::format("Cannot read CSV {}: {}", base::path_text(path), why));
  };
  auto file = base::RegularFile::open(path);
  if (!file) return fail(cannot_read(file.error()));
  // The text is held whole while it is read: a Song Book CSV may be as large as one part of
  // a workbook, and no larger, so a huge file is refused before any of it is held.
  const std::string too_large =
      fmt::format("the file holds more than {} MiB ({} bytes), the most a Song Book CSV may hold",
                  xlsx::kMaxPartBytes >> 20, xlsx::kMaxPartBytes);
  if (file->size() > xlsx::kMaxPartBytes) return fail(cannot_read(too_large));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file->fd(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(cannot_read(std::system_category().message(errno)));
    }
    if (got == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(got) > xlsx::kMaxPartBytes - text.size())
      return fail(cannot_read(too_large));
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!base::is_valid_utf8(text)) return fail(cannot_read("stream did not contain valid UTF-8"));
  return csv_catalog_from_text(text, path);
}

Result<Catalog> csv_catalog_from_text(std::string_view text, const std::filesystem::path& path) {
  const std::string shown = base::path_text(path);
  const std::string_view first_line = first_non_blank_line(text);
  if (first_line.starts_with("Show Name") || first_line.starts_with("场次名称")) {
    return fail(CoreError::internal(fmt::format(
        "'{}' is a show setlist CSV, not the Song Book.\nEdit catalogs/Song Book.xlsx (Show Order "
        "column), or click Build Song Book first.",
        shown)));
  }

  const auto missing_song_id = [&] {
    return CoreError::internal(fmt::format(
        "'{}' is not a Song Book CSV (missing Song ID column).\nUse catalogs/Song Book.xlsx, or "
        "click Build Song Book.",
        shown));
  };
  std::optional<CatalogRows> rows;
  std::optional<CoreError> error;
  const auto reader_error = read_csv_records(text, [&](std::vector<std::string>& record) {
    for (std::string& field : record) trim_in_place(field);
    if (!rows) {
      rows.emplace(record);
      if (!rows->has_field("song_id")) error = missing_song_id();
      return !error;
    }
    auto added =
        rows->add(record.size(), [&](std::size_t column) { return std::move(record[column]); });
    if (!added) error = std::move(added.error());
    return !error;
  });
  // An error met inside the records came earlier in the file than the reader's own.
  if (error) return fail(std::move(*error));
  if (reader_error) return fail(csv_err(*reader_error, path));
  if (!rows) return fail(missing_song_id());
  return rows->take();
}

}  // namespace detail
}  // namespace cuelark
