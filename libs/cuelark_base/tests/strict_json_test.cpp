/*
 * Tests read_strict_json and write_indented_json against Pedals, described by a JsonRecordSpec of
 * field names, member pointers, an optional alias and a required flag. Reading starts from the
 * value passed in, so absent fields keep their defaults, and it accepts either an object or an
 * array in field order. Any type mismatch, out-of-range number, duplicate, missing required field
 * or trailing byte is an error naming its line and column. Writing emits every field under its
 * main name, indented by two spaces.
 */
#include "cuelark/base/strict_json.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace cuelark::base {
namespace {

// A record with one field of every kind, one of them required, one with a second name.
struct Pedals {
  bool enabled = true;
  std::string key = "4";
  std::uint64_t debounce_ms = 1200;
  std::vector<std::string> tags;
  std::uint32_t count = 3;
  std::string label;

  friend bool operator==(const Pedals&, const Pedals&) = default;
};

// This order is the order of the array form and of the written output: an array must give all six
// values in this order.
constexpr std::array<JsonFieldSpec<Pedals>, 6> kPedalFields{{
    {.name = "enabled", .member = &Pedals::enabled},
    {.name = "key", .member = &Pedals::key},
    {.name = "debounce_ms", .member = &Pedals::debounce_ms},
    {.name = "tags", .member = &Pedals::tags, .alias = "labels"},
    {.name = "count", .member = &Pedals::count},
    {.name = "label", .member = &Pedals::label, .required = true},
}};
constexpr JsonRecordSpec<Pedals> kPedals{.name = "Pedals", .fields = kPedalFields};

// label is required, so every expected value starts from the defaults with label "x", and change
// then edits the rest.
Pedals with(auto change) {
  Pedals pedals;
  pedals.label = "x";
  change(pedals);
  return pedals;
}

TEST(StrictJsonTest, ReadsOnlyExactTypesAndShapes) {
  struct Case {
    std::string_view text;
    std::string error;  // empty: reads as `expected`
    Pedals expected = {};
  };
  // Unknown keys are skipped, even ones holding a nested label. Numbers past a type's range,
  // negatives, exponents and quoted numbers are refused rather than converted. A leading
  // byte-order mark is not skipped.
  const Case cases[] = {
      {R"({"label":"x"})", "", with([](Pedals&) {})},
      {R"({"label":"x","debounce_ms":18446744073709551615,"count":4294967295})", "",
       with([](Pedals& p) {
         // The largest value of each width still reads; one more is refused, as the cases below
         // show.
         p.debounce_ms = UINT64_MAX;
         p.count = UINT32_MAX;
       })},
      {R"({"label":"x","debounce_ms":0,"enabled":false,"key":"F13","labels":["a","b"]})", "",
       with([](Pedals& p) {
         // tags arrives under its alias labels; giving both names counts as a duplicate of tags.
         p.debounce_ms = 0;
         p.enabled = false;
         p.key = "F13";
         p.tags = {"a", "b"};
       })},
      {" \t\r\n{\"theme\":{\"a\":[1,{\"b\":null}],\"label\":5},\"x\":[[]],\"label\":\"x\"} \n", "",
       with([](Pedals&) {})},
      {R"([true,"k",5,["t"],7,"x"])", "", with([](Pedals& p) {
         // The array form fills fields by position; five or seven elements are refused.
         p.key = "k";
         p.debounce_ms = 5;
         p.tags = {"t"};
         p.count = 7;
       })},
      {R"({"label":"x","debounce_ms":18446744073709551616})",
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 47"},
      {R"({"label":"x","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {R"({"label":"x","debounce_ms":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {R"({"label":"x","debounce_ms":1e3})",
       "invalid type: floating point `1e3`, expected u64 at line 1 column 30"},
      {R"({"label":"x","debounce_ms":"1200"})",
       "invalid type: string \"1200\", expected u64 at line 1 column 33"},
      {R"({"enabled":null})", "invalid type: null, expected a boolean at line 1 column 15"},
      {R"({"key":7})", "invalid type: integer `7`, expected a string at line 1 column 8"},
      {R"({"tags":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"({"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 11"},
      {R"({"key":"a","key":"a"})", "duplicate field `key` at line 1 column 16"},
      {R"({"tags":[],"labels":[]})", "duplicate field `tags` at line 1 column 19"},
      {R"({"key":"a"})", "missing field `label` at line 1 column 11"},
      {R"([true,"k",5,[],7,"x",1])", "trailing characters at line 1 column 22"},
      {R"([true,"k",5,[],7])",
       "invalid length 5, expected struct Pedals with 6 elements"
       " at line 1 column 17"},
      {R"("label")", "invalid type: string \"label\", expected struct Pedals at line 1 column 7"},
      {"12", "invalid type: integer `12`, expected struct Pedals at line 1 column 2"},
      {"12 ", "invalid type: integer `12`, expected struct Pedals at line 1 column 2"},
      {"null", "invalid type: null, expected struct Pedals at line 1 column 4"},
      {"\xEF\xBB\xBF{\"label\":\"x\"}", "expected value at line 1 column 1"},
      // The library takes a NUL byte for the end of the text; here it is a byte after the value.
      {std::string_view("{\"label\":\"x\"} \0\0", 16), "trailing characters at line 1 column 15"},
      {std::string_view("{\"label\":\"x\"}\0{}", 16), "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Pedals{} carries the member defaults, e.g. key "4" and count 3, which any field absent from
    // the text keeps.
    const auto read = read_strict_json(c.text, kPedals, Pedals{});
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.expected);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(StrictJsonTest, SyntaxErrorsEndWithWhereReadingStopped) {
  struct Case {
    std::string_view text;
    std::string_view ending;
  };
  const Case cases[] = {
      {"", " at line 1 column 0"},
      {"{\n  \"label\": \"x\",\n}", " at line 3 column 1"},
      {"{\"label\":\"x\"}\n{}", " at line 2 column 1"},
      {"{\"label\":\"x\"} x", " at line 1 column 15"},
      {"{\"label\":\n", " at line 2 column 0"},
      {"{\"label\":\"x\" \"key\"}", " at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_strict_json(c.text, kPedals, Pedals{});
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().ends_with(c.ending)) << read.error();
    // The reader's messages must not carry the parser library's exception names.
    EXPECT_EQ(read.error().find("json.exception"), std::string::npos) << read.error();
  }
}

TEST(StrictJsonTest, WritesEveryFieldIndentedWithoutAlias) {
  Pedals pedals = with([](Pedals& p) {
    p.key = "q\"\\\t\x01é";
    p.tags = {"a", "b"};
  });
  EXPECT_EQ(write_indented_json(kPedals, pedals).value(),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"key\": \"q\\\"\\\\\\t\\u0001é\",\n"
            "  \"debounce_ms\": 1200,\n"
            "  \"tags\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"count\": 3,\n"
            "  \"label\": \"x\"\n"
            "}");
  // What is written must read back to the same value.
  const auto read =
      read_strict_json(write_indented_json(kPedals, pedals).value(), kPedals, Pedals{});
  EXPECT_EQ(read.value(), pedals);

  // An empty list is written as [] on one line, not opened across lines.
  pedals.tags.clear();
  EXPECT_NE(write_indented_json(kPedals, pedals).value().find("\"tags\": [],\n"),
            std::string::npos);

  // A field that is not valid UTF-8 makes writing fail instead of producing bad JSON.
  pedals.key = "\xFF";
  EXPECT_FALSE(write_indented_json(kPedals, pedals).has_value());
}

}  // namespace
}  // namespace cuelark::base
