// The streamed walk of sheets and shared strings against the tree walk: the same reading of
// tricky XML, of the workbook fuzz seeds, and of the parts expat refuses (which are read as a
// tree), and the one thing only the stream refuses, nesting past its bound.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cuelark/testing/workbook_fixture.h"
#include "xlsx/tests/sheet_reading.h"
#include "xlsx/tests/sheet_walks.h"

namespace cuelark::xlsx {
namespace {

using testing::Parts;
using testing::shared_strings_xml;
using testing::workbook_parts;
using testing::worksheet_xml;

// Whether expat takes the part as it is, or the reader falls back on the tree.
detail::StreamedPart how_streamed(const std::string& package, const std::string& part) {
  // Every event is dropped, so only `stream_part`'s verdict on the XML itself is returned.
  struct Ignore final : detail::XmlEvents {
    void start(int, std::string_view, const char* const*) override {}
    void end(int) override {}
    void text(int, std::string_view) override {}
    void piece_break(int) override {}
    void cdata_start(int) override {}
  } ignore;
  auto zip = detail::ZipPackage::open_bytes(package);
  EXPECT_TRUE(zip) << zip.error();
  // If the package does not open, the expectation has already failed, and the tree verdict keeps
  // the comparison going.
  if (!zip) return detail::StreamedPart::NeedsTheTree;
  auto streamed = detail::stream_part(*zip, part, ignore);
  // Both a failed stream and an absent part count as failures, since `*streamed` is false when the
  // part is missing.
  EXPECT_TRUE(streamed && *streamed);
  return streamed && *streamed ? **streamed : detail::StreamedPart::NeedsTheTree;
}

// Short names for the two verdicts the case table expects.
constexpr auto kStreams = detail::StreamedPart::Read;
constexpr auto kTree = detail::StreamedPart::NeedsTheTree;

TEST(SheetWalks, AgreeOnTrickyXml) {
  // `strings` is the shared strings part. Its walk is checked only when it is non-empty.
  struct Case {
    std::string name;
    std::string sheet;  // the whole part
    std::string strings;
    detail::StreamedPart sheet_walk;
    detail::StreamedPart strings_walk = kStreams;
  };
  const auto row = [](std::string_view cells) {
    return worksheet_xml(fmt::format(R"(<row r="1">{}</row>)", cells));
  };
  // The last two cases hold the same bad cell. With trailing `<` the part is malformed and falls
  // to the tree. In well-formed XML the stream reports the cell itself, and `walks_differ` checks
  // that both walks give the same error text.
  const Case cases[] = {
      {"an escape split by CDATA stays as written",
       row(R"(<c r="A1" t="str"><v>a_x00<![CDATA[41_]]>b_x0042_</v></c>)"), "", kStreams},
      {"a comment ends the number's text",
       row(R"(<c r="A1"><v>1<!--x-->2</v></c><c r="B1"><v>3<?pi x?>4</v></c>)"), "", kStreams},
      {"an empty CDATA first leaves no number",
       row(R"(<c r="A1"><v><![CDATA[]]>5</v></c><c r="B1" t="str"><v><![CDATA[]]>5</v></c>)"), "",
       kStreams},
      {"text inside a child of <v> is not the cell's",
       row(R"(<c r="A1" t="str"><v>a<x>hidden</x>b</v></c><c r="B1" t="s"><v><x>9</x>0</v></c>)"),
       shared_strings_xml("<si><t>zero</t></si>"), kStreams},
      {"references and the first <v> only",
       row(R"(<c r="A1" t="str"><v>&amp;&lt;&#x4E2D;&#25991;&quot;</v><v>second</v></c>)"), "",
       kStreams},
      {"inline rich text, the first <t> of a run, no readings",
       row(R"(<c r="A1" t="inlineStr"><v>ignored</v><is><r><rPr/><t>a</t><t>no</t></r>)"
           R"(<t>b<![CDATA[c]]>_x0044_</t><rPh><t>r</t></rPh><x><t>deep</t></x></is><is><t>2nd</t></is></c>)"
           R"(<c r="B1" t="inlineStr"><v>from v</v></c><c r="C1" t="inlineStr"><is/></c>)"),
       "", kStreams},
      {"prefixes, first row r and last cell r",
       R"(<x:worksheet xmlns:x="urn:x" xmlns:y="urn:y"><x:sheetData><x:row x:r="2" y:r="5">)"
       R"(<x:c r="A2" y:r="C2" x:t="b"><x:v> true </x:v></x:c><x:c><x:v>7</x:v></x:c></x:row>)"
       R"(</x:sheetData><x:sheetData><x:row><x:c><x:v>8</x:v></x:c></x:row></x:sheetData></x:worksheet>)",
       "", kStreams},
      {"rows and cells in odd places",
       R"(<worksheet><row><c><v>1</v></c></row><sheetData><row><x><c><v>2</v></c></x>)"
       R"(<c><v>3</v></c></row><row><c r="B5"><v>4</v></c></row></sheetData></worksheet>)",
       "", kStreams},
      {"line ends and spaces in text and attributes",
       row("<c r=\"A1\" t=\"str\"><v>a\r\nb\rc\td </v></c><c r=\"B1\" s=\"\r\n0\"><v>1</v></c>"),
       "", kStreams},
      {"shared strings with runs, pieces and odd children",
       row(R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"),
       R"(<sst><si><r><t>A</t></r><r><t xml:space="preserve"> B </t></r><rPh><t>x</t></rPh></si>)"
       R"(<si>loose<t>_x00<!---->41_</t><x><t>deep</t></x></si><junk/><si/></sst>)",
       kStreams},
      {"a DOCTYPE's entities are never expanded",
       "<!DOCTYPE worksheet [<!ENTITY e \"boom\">]>" + row(R"(<c r="A1" t="str"><v>&e;</v></c>)"),
       "", kTree},
      {"an undefined entity", row(R"(<c r="A1" t="str"><v>a&nbsp;b</v></c>)"), "", kTree},
      {"a bare ampersand", row(R"(<c r="A1" t="str"><v>R&B</v></c>)"), "", kTree},
      {"invalid UTF-8", row("<c r=\"A1\" t=\"str\"><v>caf\xE9</v></c>"), "", kTree},
      {"a repeated attribute", row(R"(<c r="A1" r="B1"><v>1</v></c>)"), "", kTree},
      {"text after the root", row(R"(<c r="A1"><v>1</v></c>)") + "<more/>", "", kTree},
      {"unclosed", "<worksheet><sheetData>", "", kTree},
      {"shared strings expat refuses", row(R"(<c r="A1" t="s"><v>0</v></c>)"),
       "<sst><si><t>caf\xE9 &amp; &x;</t></si></sst>", kStreams, kTree},
      {"a bad cell after well-formed ones, then malformed",
       row(R"(<c r="A1"><v>1</v></c><c r="B1"><v>x</v></c>)") + "<", "", kTree},
      {"a bad cell in well-formed XML", row(R"(<c r="A1"><v>1</v></c><c r="B1"><v>x</v></c>)"), "",
       kStreams},
  };
  // For each case, the walks must agree, and each part must stream or fall back as the case says.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = testing::zip_parts(workbook_parts({{"S", c.sheet}}, c.strings));
    EXPECT_EQ(detail::walks_differ(package), "");
    // This is the part path the fixture gives the first sheet, the same one named in the error
    // text below.
    EXPECT_EQ(how_streamed(package, "xl/worksheets/sheet1.xml"), c.sheet_walk);
    if (!c.strings.empty()) {
      EXPECT_EQ(how_streamed(package, "xl/sharedStrings.xml"), c.strings_walk);
    }
  }
}

TEST(SheetWalks, TreeWinsWhereExpatRefuses) {
  // What expat refuses reads as it always has: the entity stays as written, the bytes as they are.
  const UsedRange range = read_first_sheet(workbook_parts(
      {{"S", worksheet_xml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a&nbsp;b</v></c><c r=\"B1\" "
                           "t=\"str\"><v>\xE9</v></c></row>")}}));
  // The tree keeps the undefined entity as literal text and the lone byte unchanged.
  EXPECT_EQ(range.row(0)[0].text, "a&nbsp;b");
  EXPECT_EQ(range.row(0)[1].text, "\xE9");
}

TEST(SheetWalks, AgreeOnTheFuzzSeeds) {
  // The directory comes from a macro given at build time.
  const std::filesystem::path corpus = CUELARK_WORKBOOK_CORPUS;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    // Each seed is read whole, in binary, and turned into a package by the fixture.
    const std::string input{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(detail::walks_differ(testing::package_from_fuzz_input(input)), "");
    ++seeds;
  }
  // This guards against an empty or wrong directory passing with nothing checked.
  EXPECT_GT(seeds, 0) << "no seeds in " << corpus;
}

TEST(SheetWalks, StreamRefusesNestingPastItsBound) {
  const auto nested = [](int depth) {
    // The root is one level: `depth` levels in all.
    std::string inner;
    // The `<x>` nesting hangs from the root. With depth 3 the tail is `<x><x></x></x>` inside
    // <worksheet>, three levels in all.
    for (int i = 1; i < depth; ++i) inner += "<x>";
    for (int i = 1; i < depth; ++i) inner += "</x>";
    return "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData>" + inner + "</worksheet>";
  };
  // At exactly the bound, the part still streams and its one row reads.
  EXPECT_EQ(read_first_sheet(workbook_parts({{"S", nested(detail::kMaxElementDepth)}})).height(),
            1u);
  // The tree would read it: this is the one place the walks part.
  auto workbook = Workbook::open_bytes(
      testing::zip_parts(workbook_parts({{"S", nested(detail::kMaxElementDepth + 1)}})));
  ASSERT_TRUE(workbook) << workbook.error();
  const auto range = workbook->read_sheet("S");
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error(), fmt::format("xl/worksheets/sheet1.xml nests elements more than {} deep",
                                       detail::kMaxElementDepth));
}

}  // namespace
}  // namespace cuelark::xlsx
