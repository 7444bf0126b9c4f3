#pragma once
// Workbooks for tests, zipped from XML text that the test shows: each fixture names the
// parts it proves something with, and the usual package parts come from here.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cuelark::testing {

// Part name and content, in the order they go into the package.
using Parts = std::vector<std::pair<std::string, std::string>>;

// The package as bytes, or written to `path`. Stored parts make a bigger package that
// opens faster.
std::string zip_parts(const Parts& parts, bool compress = true);
void write_zip(const std::filesystem::path& path, const Parts& parts);

// A worksheet part whose <sheetData> holds `rows` (XML text of <row> elements).
std::string worksheet_xml(std::string_view rows);
// A shared-string table of these <si> elements.
std::string shared_strings_xml(std::string_view items);
// A style sheet with these <numFmts> children and one <xf> per number format id in `xfs`.
std::string styles_xml(std::string_view formats, const std::vector<int>& xfs);

// A package with one sheet per (name, worksheet XML), listed in that order; the optional
// shared strings and styles join it when not empty.
Parts workbook_parts(const std::vector<std::pair<std::string, std::string>>& sheets,
                     std::string shared_strings = {}, std::string styles = {});

// A workbook fuzz input as a package. The first byte chooses what the rest is: odd, a whole
// package as it might lie on disk; even, the XML of the workbook, its relationships, one
// sheet, the shared strings and the styles, separated by "\n====\n" and zipped here, so that
// mutations reach the XML past the package's CRCs. Empty for an empty input.
std::string package_from_fuzz_input(std::string_view input);

}  // namespace cuelark::testing
