#pragma once
// The catalogue (Song ID -> SongEntry) and what every reading of the Song Book shares: headers
// named by canonical field, a row's texts, a workbook cell's text, a row turned into an entry.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cuelark/core/result.h"
#include "cuelark/core/xlsx/workbook_reader.h"

namespace cuelark {

struct SongEntry {
  std::string song_id;
  std::string title;
  std::string title_en;
  std::filesystem::path path;
  std::string bpm;
  std::string key;
  std::string show_order;
  std::string notes;

  friend bool operator==(const SongEntry&, const SongEntry&) = default;
};

// No caller may depend on the order in which the catalogue yields its entries.
using Catalog = std::unordered_map<std::string, SongEntry>;

// One of "song_id", "title", "title_en", "path", "bpm", "key", "show_order", "notes".
std::optional<std::string> canonical_field(std::string_view header);

// The eight canonical field names, in the order of SongEntry's fields.
inline constexpr std::array<std::string_view, 8> kCanonicalFields = {
    "song_id", "title", "title_en", "path", "bpm", "key", "show_order", "notes"};

// One row's texts by canonical field name; a name is present only when the file has a
// column for it.
class RowFields {
 public:
  // `name` is one of kCanonicalFields; any other name is ignored.
  void set(std::string_view name, std::string text);
  void set(std::size_t field, std::string text) { texts_.at(field) = std::move(text); }
  const std::optional<std::string>& get(std::string_view name) const;
  // Moves the text out (the empty text when absent); the name stays present.
  std::string take(std::string_view name);
  std::string take(std::size_t field) {
    return texts_[field] ? std::move(*texts_[field]) : std::string();
  }

  // The position of a canonical name in kCanonicalFields.
  static std::optional<std::size_t> index_of(std::string_view name);

 private:
  std::array<std::optional<std::string>, kCanonicalFields.size()> texts_;
};

// The text of one workbook cell as the Song Book holds it.
std::string cell_text(const xlsx::Cell& cell);

// An entry; nothing when the row is skipped (no Song ID, a comment, no path); or the error
// that ends the whole read.
Result<std::optional<SongEntry>> entry_from_map(const RowFields& fields);

// The error for a CSV reader failure while reading the Song Book at `path`.
CoreError csv_err(std::string_view reader_error, const std::filesystem::path& path);

}  // namespace cuelark
