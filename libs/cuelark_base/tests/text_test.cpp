#include "cuelark/base/text.h"

#include <gtest/gtest.h>

namespace cuelark::base {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x \v\f", "x"},
      {"\u00A0\u3000歌名\u2003", "歌名"},  // no-break, ideographic and em spaces
      {"\u200Bx", "\u200Bx"},              // zero-width space is not White_Space
      {"\uFEFFx", "\uFEFFx"},              // nor is the byte-order mark
      {"", ""},
      {"   ", ""},
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_white_space(c.input), c.expected);
  }
}

TEST(TextTest, LowerCasesFullyOrAsciiOnly) {
  EXPECT_EQ(to_lower_full("CONTROL"), "control");
  EXPECT_EQ(to_lower_full("İ"), "i\u0307");  // one character becomes two
  EXPECT_EQ(to_lower_full("ÄB.MP3"), "äb.mp3");
  EXPECT_EQ(ascii_lower("ÄB.MP3"), "Äb.mp3");
}

TEST(TextTest, ReplacesInvalidUtf8) {
  EXPECT_TRUE(is_valid_utf8("歌"));
  EXPECT_FALSE(is_valid_utf8("a\xFF"));
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(lossy_utf8("\uFFFD"), "\uFFFD");
  EXPECT_EQ(lossy_utf8("x\xE6\xAD"), "x\uFFFD");  // truncated sequence, one replacement
}

}  // namespace
}  // namespace cuelark::base
