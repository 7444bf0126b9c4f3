#pragma once
// Reads the Song Book (XLSX, XLSM or CSV) into the catalogue: Song ID -> SongEntry.

#include <filesystem>

#include "cuelark/core/result.h"
#include "cuelark/core/song_book/catalog.h"

namespace cuelark {

Result<Catalog> load_catalog(const std::filesystem::path& path);
// The same reading; `song_id_header` tells whether the row taken as the header row holds a
// Song ID column. A workbook whose header sits below a title row reads as no songs at all,
// which only a caller about to replace the file must tell from an empty Song Book.
Result<Catalog> load_catalog(const std::filesystem::path& path, bool& song_id_header);

}  // namespace cuelark
