#pragma once
// Reads the Song Book (XLSX, XLSM or CSV) into the catalogue: Song ID -> SongEntry.

#include <filesystem>

#include "cuelark/core/result.h"
#include "cuelark/core/song_book/catalog.h"

namespace cuelark {

Result<Catalog> load_catalog(const std::filesystem::path& path);

}  // namespace cuelark
