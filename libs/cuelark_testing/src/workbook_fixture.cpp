/*
 * Builds spreadsheet packages in memory for tests. Small helpers make the worksheet, shared-string
 * and style XML. workbook_parts lays out a minimal package with its relationship parts, and
 * zip_parts packs any list of named parts into a ZIP archive held in a string. write_zip saves
 * such an archive to a file. package_from_fuzz_input turns arbitrary fuzzer bytes either into raw
 * bytes or into a package of up to five parts.
 */
#include "cuelark/testing/workbook_fixture.h"

#include <zip.h>

#include <stdexcept>

#include <fmt/format.h>

#include "cuelark/testing/temp_dir.h"

namespace cuelark::testing {

// The two namespace URIs placed in every generated workbook, worksheet and style part.
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string zip_parts(const Parts& parts, bool compress) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty in-memory buffer; the archive is written into it.
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) throw std::runtime_error("zip source");
  zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (zip == nullptr) throw std::runtime_error(zip_error_strerror(&error));
  // zip_close would otherwise free the source along with the archive. The extra reference keeps it
  // alive so the bytes can be read back, and it is released by zip_source_free below.
  zip_source_keep(source);
  for (const auto& [name, content] : parts) {
    // With freep 0, libzip neither copies nor frees the content, so the parts must stay alive
    // until zip_close, which they do here.
    zip_source_t* part = zip_source_buffer(zip, content.data(), content.size(), 0);
    const zip_int64_t index =
        part == nullptr ? -1 : zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8);
    // A failed add gives index -1 and lands in the same throw; each entry is deflated or stored
    // according to compress.
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                              compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
      throw std::runtime_error(zip_strerror(zip));
    }
  }
  // The archive is written into the buffer only when zip_close runs.
  if (zip_close(zip) != 0) throw std::runtime_error("zip close");
  std::string bytes;
  // If the source cannot be opened for reading, an empty string is returned.
  if (zip_source_open(source) == 0) {
    char chunk[8192];
    zip_int64_t got = 0;
    // Reads 8192-byte chunks until zip_source_read gives 0 at the end or -1 on error.
    while ((got = zip_source_read(source, chunk, sizeof chunk)) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    zip_source_close(source);
  }
  zip_source_free(source);
  zip_error_fini(&error);
  return bytes;
}

void write_zip(const std::filesystem::path& path, const Parts& parts) {
  write_file(path, zip_parts(parts));
}

// rows go in verbatim with no escaping, so callers pass ready <row> markup.
std::string worksheet_xml(std::string_view rows) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="{}" xmlns:r="{}"><sheetData>{}</sheetData></worksheet>)",
                     kMain, kRel, rows);
}

std::string shared_strings_xml(std::string_view items) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{}">{}</sst>)", kMain,
                     items);
}

// Each id becomes one xf entry, and its position in cellXfs is the style index that cells use: xfs
// {0, 14} makes style 1 use number format 14.
std::string styles_xml(std::string_view formats, const std::vector<int>& xfs) {
  std::string cell_formats;
  for (const int id : xfs) cell_formats += fmt::format(R"(<xf numFmtId="{}"/>)", id);
  return fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="{}"><numFmts>{}</numFmts><cellXfs>{}</cellXfs></styleSheet>)",
      kMain, formats, cell_formats);
}

// Sheets are numbered from 1 in the order given. Sheets "A" and "B" get sheetId and rId 1 and 2
// and the parts xl/worksheets/sheet1.xml and sheet2.xml.
Parts workbook_parts(const std::vector<std::pair<std::string, std::string>>& sheets,
                     std::string shared_strings, std::string styles) {
  std::string sheet_list;
  std::string relationships;
  Parts parts;
  // An empty Types element: no defaults or overrides are declared.
  parts.emplace_back(
      "[Content_Types].xml",
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)");
  parts.emplace_back("_rels/.rels", fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{}/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
                                                kRel));
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    sheet_list += fmt::format(R"(<sheet name="{}" sheetId="{}" r:id="rId{}"/>)", sheets[i].first,
                              i + 1, i + 1);
    relationships += fmt::format(
        R"(<Relationship Id="rId{}" Type="{}/worksheet" Target="worksheets/sheet{}.xml"/>)", i + 1,
        kRel, i + 1);
    parts.emplace_back(fmt::format("xl/worksheets/sheet{}.xml", i + 1), sheets[i].second);
  }
  // The shared-strings and styles parts are added only when non-empty. Their ids rIdS and rIdT
  // cannot clash with the numbered sheet ids.
  if (!shared_strings.empty()) {
    relationships += fmt::format(
        R"(<Relationship Id="rIdS" Type="{}/sharedStrings" Target="sharedStrings.xml"/>)", kRel);
    parts.emplace_back("xl/sharedStrings.xml", std::move(shared_strings));
  }
  if (!styles.empty()) {
    relationships +=
        fmt::format(R"(<Relationship Id="rIdT" Type="{}/styles" Target="styles.xml"/>)", kRel);
    parts.emplace_back("xl/styles.xml", std::move(styles));
  }
  parts.emplace_back("xl/workbook.xml", fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="{}" xmlns:r="{}"><sheets>{}</sheets></workbook>)",
                                                    kMain, kRel, sheet_list));
  parts.emplace_back("xl/_rels/workbook.xml.rels",
                     fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{}</Relationships>)",
                                 relationships));
  return parts;
}

std::string package_from_fuzz_input(std::string_view input) {
  // Empty input gives an empty string, not an empty archive.
  if (input.empty()) return {};
  std::string_view rest = input.substr(1);
  // The lowest bit of the first byte chooses the mode. Odd returns the remaining bytes raw, so
  // "\x01abc" gives "abc"; even splits them into parts.
  if ((static_cast<unsigned char>(input.front()) & 1) != 0) return std::string(rest);
  constexpr std::string_view kSeparator = "\n====\n";
  constexpr const char* kPartNames[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                        "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                        "xl/styles.xml"};
  Parts parts;
  for (const char* name : kPartNames) {
    // The pieces between separators fill the names in order: "A\n====\nB" makes workbook.xml "A"
    // and the relationships part "B". Fewer pieces give fewer parts, and anything after a fifth
    // separator is dropped.
    const std::size_t end = rest.find(kSeparator);
    parts.emplace_back(name, std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + kSeparator.size());
  }
  // Stored uncompressed, so the fuzzer's bytes appear unchanged inside the archive.
  return zip_parts(parts, /*compress=*/false);
}

}  // namespace cuelark::testing
