// The Song Book as CSV text: refused when it is a saved setlist or has no Song ID column, and
// the CSV reader's failures told in the Song Book's words. The file is read a block at a time
// and its records are turned into entries as they come: only one block of the text and the
// fields that a header names are ever held.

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
  // Records of differing lengths are read as they are, so no error of the reader here names
  // "fields"; a reader that refuses them says so with that word, and the operator is then
  // pointed at the workbook, the form whose columns cannot disagree.
  if (reader_error.find("fields") != std::string_view::npos) {
    return CoreError::internal(fmt::format(
        "CSV column mismatch: {}\nFile: {}\nUse catalogs/Song Book.xlsx for the Song Book.",
        reader_error, base::path_text(path)));
  }
  return CoreError::io(fmt::format("CSV {}: {}", base::path_text(path), reader_error));
}

namespace detail {
namespace {

std::size_t character_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if ((byte >> 5) == 0x6) return 2;
  if ((byte >> 4) == 0xE) return 3;
  return 4;
}

bool is_white_space_character(std::string_view character) {
  return base::trim_white_space(character).empty();
}

// Whether the first line that holds anything but white space and byte-order marks begins a
// saved setlist, decided as the text comes. That line is trimmed of white space, then of the
// marks at its start, then of white space again: a mark on a line of its own (a file that
// starts with one and a blank line) leaves that line blank, so the setlist below it is still
// seen. Only the first bytes of the line's content are held.
class SetlistCheck {
 public:
  // Whole characters only.
  void feed(std::string_view text) {
    while (!text.empty() && phase_ != Phase::Decided) {
      const std::string_view character =
          text.substr(0, std::min(character_length(text.front()), text.size()));
      text.remove_prefix(character.size());
      take(character);
    }
  }

  bool decided() const { return phase_ == Phase::Decided; }

  bool is_setlist() const {
    return phase_ != Phase::Lead && phase_ != Phase::Marks && phase_ != Phase::AfterMarks &&
           (content_.starts_with("Show Name") || content_.starts_with("场次名称"));
  }

 private:
  enum class Phase { Lead, Marks, AfterMarks, Content, Decided };
  // The longest beginning looked for, "场次名称", is 12 bytes.
  static constexpr std::size_t kHeld = 12;

  void take(std::string_view character) {
    const bool line_end = character == "\n";
    switch (phase_) {
      case Phase::Lead:
        if (line_end || is_white_space_character(character)) return;
        phase_ = Phase::Marks;
        [[fallthrough]];
      case Phase::Marks:
        if (line_end) {
          phase_ = Phase::Lead;
          return;
        }
        if (character == base::kByteOrderMark) return;
        phase_ = Phase::AfterMarks;
        [[fallthrough]];
      case Phase::AfterMarks:
        if (line_end) {
          phase_ = Phase::Lead;
          return;
        }
        if (is_white_space_character(character)) return;
        phase_ = Phase::Content;
        [[fallthrough]];
      case Phase::Content:
        if (line_end) {
          phase_ = Phase::Decided;
          return;
        }
        content_.append(character);
        if (content_.size() >= kHeld) phase_ = Phase::Decided;
        return;
      case Phase::Decided:
        return;
    }
  }

  Phase phase_ = Phase::Lead;
  std::string content_;
};

// Headers and fields alike, quoted or not, lose the white space around them.
void trim_in_place(std::string& field) {
  const std::string_view kept = base::trim_white_space(field);
  const auto start = static_cast<std::size_t>(kept.data() - field.data());
  field.erase(start + kept.size());
  field.erase(0, start);
}

// The records turned into entries as they come. Of the header row only the headers that name
// a field are kept, of every other record only the fields in those columns; every field with
// a value counts towards the limit, whatever its column, as the cells of a sheet do.
class SongBookFields final : public CsvFields {
 public:
  explicit SongBookFields(std::string shown) : shown_(std::move(shown)) {}

  bool wants(std::size_t column) override {
    if (!rows_) return true;
    while (next_ < columns_.size() && columns_[next_] < column) ++next_;
    return next_ < columns_.size() && columns_[next_] == column;
  }

  bool field(std::size_t column, std::string& text, bool has_value) override {
    if (has_value && ++values_ > xlsx::kMaxRangeCells) {
      error_ = CoreError::io(fmt::format(
          "Cannot read CSV {}: the file holds more than {} fields with a value, the most a Song "
          "Book CSV may hold",
          shown_, xlsx::kMaxRangeCells));
      return false;
    }
    width_ = column + 1;
    if (!rows_) {
      trim_in_place(text);
      if (canonical_field(text)) headers_.push_back({column, std::move(text)});
      return true;
    }
    if (next_ < columns_.size() && columns_[next_] == column) {
      trim_in_place(text);
      texts_[next_] = std::move(text);
    }
    return true;
  }

  bool end_record() override {
    if (!rows_) {
      rows_.emplace(headers_);
      headers_ = {};
      if (!rows_->has_field("song_id")) {
        error_ = missing_song_id();
        return false;
      }
      columns_ = rows_->columns();
      texts_.resize(columns_.size());
    } else {
      auto added = rows_->add(width_, [&](std::size_t column) {
        const auto at = std::find(columns_.begin(), columns_.end(), column);
        return std::move(texts_[static_cast<std::size_t>(at - columns_.begin())]);
      });
      if (!added) {
        error_ = std::move(added.error());
        return false;
      }
    }
    width_ = 0;
    next_ = 0;
    return true;
  }

  CoreError missing_song_id() const {
    return CoreError::internal(fmt::format(
        "'{}' is not a Song Book CSV (missing Song ID column).\nUse catalogs/Song Book.xlsx, or "
        "click Build Song Book.",
        shown_));
  }

  std::optional<CoreError>& error() { return error_; }
  std::optional<CatalogRows>& rows() { return rows_; }

 private:
  std::string shown_;
  std::optional<CatalogRows> rows_;  // once the header row is read
  std::vector<CatalogRows::HeaderAt> headers_;
  std::vector<std::size_t> columns_;  // the columns whose fields are kept
  std::vector<std::string> texts_;    // the current record's fields in those columns
  std::size_t next_ = 0;              // where in `columns_` the current field may be
  std::size_t width_ = 0;             // the current record's fields so far
  std::size_t values_ = 0;
  std::optional<CoreError> error_;
};

// The reading of one CSV text, piece by piece. Which failure is told does not depend on where
// the pieces split: a text that is no setlist and reads as UTF-8 is judged by its records,
// in file order.
class CsvCatalogReading {
 public:
  explicit CsvCatalogReading(const std::filesystem::path& path)
      : path_(path), fields_(base::path_text(path)), reader_(fields_) {}

  // Whole characters of valid UTF-8 only. False once nothing further can change the outcome
  // but the rest of the text being no valid UTF-8.
  bool feed(std::string_view text) {
    if (!setlist_.decided()) setlist_.feed(text);
    if (setlist_.is_setlist()) return false;
    if (reading_) reading_ = reader_.feed(text);
    return reading_ || !setlist_.decided();
  }

  Result<Catalog> finish() {
    if (setlist_.is_setlist()) {
      return fail(CoreError::internal(fmt::format(
          "'{}' is a show setlist CSV, not the Song Book.\nEdit catalogs/Song Book.xlsx (Show "
          "Order column), or click Build Song Book first.",
          base::path_text(path_))));
    }
    std::optional<std::string> reader_error;
    if (reading_) reader_error = reader_.finish();
    // An error met inside the records came earlier in the file than the reader's own.
    if (fields_.error()) return fail(std::move(*fields_.error()));
    if (reader_error) return fail(csv_err(*reader_error, path_));
    if (!fields_.rows()) return fail(fields_.missing_song_id());
    return fields_.rows()->take();
  }

 private:
  const std::filesystem::path& path_;
  SetlistCheck setlist_;
  SongBookFields fields_;
  CsvReader reader_;
  bool reading_ = true;
};

// Where the last whole character of `text` ends: a character cut by the end of a block waits
// for the next block.
std::size_t whole_characters(std::string_view text) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
    const char c = text[text.size() - back];
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // a continuation byte
    return character_length(c) > back ? text.size() - back : text.size();
  }
  return text.size();
}

}  // namespace

Result<Catalog> read_csv_catalog(const std::filesystem::path& path) {
  const auto cannot_read = [&](std::string_view why) {
    return CoreError::io(fmt::format("Cannot read CSV {}: {}", base::path_text(path), why));
  };
  auto file = base::RegularFile::open(path);
  if (!file) return fail(cannot_read(file.error()));
  // A Song Book CSV may be as large as one part of a workbook, and no larger: a larger file is
  // refused from its size before any of it is read.
  const std::string too_large =
      fmt::format("the file holds more than {} MiB ({} bytes), the most a Song Book CSV may hold",
                  xlsx::kMaxPartBytes >> 20, xlsx::kMaxPartBytes);
  if (file->size() > xlsx::kMaxPartBytes) return fail(cannot_read(too_large));

  CsvCatalogReading reading(path);
  bool wanted = true;
  std::size_t total = 0;
  std::size_t carried = 0;  // the start of a character the last block cut
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file->fd(), buffer + carried, sizeof buffer - carried);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(cannot_read(std::system_category().message(errno)));
    }
    if (got == 0) break;
    // The file may grow while it is read.
    total += static_cast<std::size_t>(got);
    if (total > xlsx::kMaxPartBytes) return fail(cannot_read(too_large));
    const std::string_view block(buffer, carried + static_cast<std::size_t>(got));
    const std::string_view whole = block.substr(0, whole_characters(block));
    // The whole file is read as UTF-8 even once its records are settled: a file that is not
    // UTF-8 is refused as that, wherever the bad byte lies.
    if (!base::is_valid_utf8(whole)) return fail(cannot_read("stream did not contain valid UTF-8"));
    if (wanted) wanted = reading.feed(whole);
    carried = block.size() - whole.size();
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(whole.size()), block.end(), buffer);
  }
  if (carried > 0) return fail(cannot_read("stream did not contain valid UTF-8"));
  return reading.finish();
}

Result<Catalog> csv_catalog_from_text(std::string_view text, const std::filesystem::path& path) {
  CsvCatalogReading reading(path);
  (void)reading.feed(text);  // the outcome is the same whether it is settled early or not
  return reading.finish();
}

}  // namespace detail
}  // namespace cuelark
