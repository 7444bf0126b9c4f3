// Bad input for the workbook reader, as cuelark::testing::package_from_fuzz_input makes a
// package of it. Every sheet is read as the reader reads it, streamed, and that reading must
// be the one the whole tree of the sheet gives: any difference aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cuelark/core/song_book/catalog.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "cuelark/testing/workbook_fixture.h"
#include "xlsx/tests/sheet_walks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string package = cuelark::testing::package_from_fuzz_input(
      std::string_view(reinterpret_cast<const char*>(data), size));

  if (const std::string difference = cuelark::xlsx::detail::walks_differ(package);
      !difference.empty()) {
    std::fprintf(stderr, "the walks differ: %s\n", difference.c_str());
    std::abort();
  }
  auto workbook = cuelark::xlsx::Workbook::open_bytes(std::move(package));
  if (!workbook) return 0;
  for (const std::string& name : workbook->sheet_names()) {
    auto range = workbook->read_sheet(name);
    if (!range) continue;
    for (std::size_t k = 0; k < range->held_row_count(); ++k) {
      for (const auto& held : range->held_row(k).held()) (void)cuelark::cell_text(held.cell);
    }
  }
  return 0;
}
