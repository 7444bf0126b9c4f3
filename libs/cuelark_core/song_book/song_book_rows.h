#pragma once
// What the workbook and CSV readings of the Song Book share: columns found by header, rows
// turned into entries, the last row of a Song ID winning; and the two readings, which the
// reader's entry above them chooses between.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cuelark/core/result.h"
#include "cuelark/core/song_book/catalog.h"

namespace cuelark::detail {

class CatalogRows {
 public:
  explicit CatalogRows(const std::vector<std::string>& headers);
  // The same from the headers at these columns, in column order, every other one empty.
  struct HeaderAt {
    std::size_t column;
    std::string text;
  };
  explicit CatalogRows(const std::vector<HeaderAt>& headers);

  bool has_field(std::string_view name) const;
  // The columns a row's texts are asked of, left to right.
  std::vector<std::size_t> columns() const;

  // One row; `text_at(column)` is asked, left to right, only for columns below `width` that
  // are the rightmost column of their field: that one wins, so the others are never read.
  template <class TextAt>
  Result<void> add(std::size_t width, TextAt&& text_at) {
    RowFields fields;
    for (const FieldColumn& named : columns_) {
      fields.set(named.field, named.column < width ? text_at(named.column) : std::string());
    }
    return add(fields);
  }

  void reserve(std::size_t rows) { catalog_.reserve(rows); }

  Catalog take() { return std::move(catalog_); }

 private:
  Result<void> add(RowFields& fields);
  void name_columns(std::size_t count, auto&& header_at);

  struct FieldColumn {
    std::size_t column;
    std::size_t field;
  };
  // At most one per field, however wide the header row, in column order.
  std::vector<FieldColumn> columns_;
  Catalog catalog_;
};

// entry_from_map, taking the texts over rather than copying them.
Result<std::optional<SongEntry>> entry_from_fields(RowFields& fields);

// `song_id_header`, when given, is set to whether the header row holds a Song ID column.
Result<Catalog> read_workbook_catalog(const std::filesystem::path& path,
                                      bool* song_id_header = nullptr);
Result<Catalog> read_csv_catalog(const std::filesystem::path& path);
// The CSV reading of text already read from `path`.
Result<Catalog> csv_catalog_from_text(std::string_view text, const std::filesystem::path& path);

// The extension of the path's last component (a trailing "/" does not hide it), or nothing
// for "..", a name without ".", a name whose only "." is its first character, or an
// extension that is not UTF-8.
std::optional<std::string_view> path_extension(std::string_view path);

// The form a Song Book at `path` is read and written in, by its extension, case aside; nothing
// for an extension the reader does not take.
enum class CatalogForm { workbook, csv };
std::optional<CatalogForm> catalog_form(const std::filesystem::path& path);

}  // namespace cuelark::detail
