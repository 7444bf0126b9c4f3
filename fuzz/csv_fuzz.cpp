// Bad input for the CSV reading of the Song Book: any text that reads as UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cuelark/base/text.h"
#include "song_book/song_book_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The file reading refuses anything else before the CSV reader sees it.
  if (!cuelark::base::is_valid_utf8(text)) return 0;
  (void)cuelark::detail::csv_catalog_from_text(text, "/fuzz/Song Book.csv");
  return 0;
}
