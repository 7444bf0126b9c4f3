#pragma once
// Builds tonight's show from the Song Book's Show Order column and writes the Live Show
// setlist spreadsheet.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cuelark/core/result.h"
#include "cuelark/core/show.h"
#include "cuelark/core/song_book/catalog_config.h"

namespace cuelark {

Result<Show> build_show_from_catalog(const ResolvedCatalogPaths& paths);

// The leading unsigned 32-bit number of a Show Order text, or nothing (not in the show).
std::optional<std::uint32_t> show_order_number(std::string_view show_order);

Result<void> write_show_xlsx(const std::filesystem::path& show_path, const Show& show,
                             std::string_view date);

}  // namespace cuelark
