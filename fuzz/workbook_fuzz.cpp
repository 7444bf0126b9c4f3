// Bad input for the workbook reader. The first byte chooses what the rest is: odd, a whole
// package as it might lie on disk (damaged, truncated, anything); even, the XML of the
// workbook, its relationships, one sheet, the shared strings and the styles, separated by
// "\n====\n" and zipped here, so mutations reach the XML handling past the package's CRCs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cuelark/core/song_book/catalog.h"
#include "cuelark/core/xlsx/workbook_reader.h"
#include "cuelark/testing/workbook_fixture.h"

namespace {

constexpr std::string_view kSeparator = "\n====\n";
constexpr const char* kPartNames[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                      "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                      "xl/styles.xml"};

std::string package_from_parts(std::string_view text) {
  cuelark::testing::Parts parts;
  for (const char* name : kPartNames) {
    const std::size_t end = text.find(kSeparator);
    parts.emplace_back(name, std::string(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + kSeparator.size());
  }
  return cuelark::testing::zip_parts(parts, /*compress=*/false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string package = (data[0] & 1) != 0 ? std::string(rest) : package_from_parts(rest);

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
