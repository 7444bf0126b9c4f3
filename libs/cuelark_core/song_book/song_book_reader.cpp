// The Song Book's reading: by the file's extension, a workbook or a CSV file.

#include "cuelark/core/song_book/song_book_reader.h"

#include <string>

#include <fmt/format.h>

#include "cuelark/base/text.h"
#include "song_book/song_book_rows.h"

namespace cuelark {

Result<Catalog> load_catalog(const std::filesystem::path& path) {
  bool song_id_header = false;
  return load_catalog(path, song_id_header);
}

Result<Catalog> load_catalog(const std::filesystem::path& path, bool& song_id_header) {
  song_id_header = false;
  const auto form = detail::catalog_form(path);
  if (form == detail::CatalogForm::workbook) {
    return detail::read_workbook_catalog(path, &song_id_header);
  }
  if (form == detail::CatalogForm::csv) {
    // The CSV reading refuses a header without a Song ID column, so one that reads has it.
    auto catalog = detail::read_csv_catalog(path);
    song_id_header = catalog.has_value();
    return catalog;
  }
  return fail(
      CoreError::internal(fmt::format("Unsupported catalog format: {}", base::path_text(path))));
}

}  // namespace cuelark
