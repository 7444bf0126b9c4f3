#pragma once
// Reading the first sheet of a package zipped from its parts, for the reader's tests: the range,
// or the text of what went wrong. Every such package is also read both ways, streamed and as a
// tree, and the two must agree.

#include <string>

#include <gtest/gtest.h>

#include "cuelark/core/xlsx/workbook_reader.h"
#include "cuelark/testing/workbook_fixture.h"
#include "xlsx/tests/sheet_walks.h"

namespace cuelark::xlsx {

inline UsedRange read_first_sheet(const testing::Parts& parts) {
  EXPECT_EQ(detail::walks_differ(testing::zip_parts(parts)), "");
  auto workbook = Workbook::open_bytes(testing::zip_parts(parts));
  EXPECT_TRUE(workbook) << workbook.error();
  if (!workbook) return {};
  auto range = workbook->read_sheet(workbook->sheet_names().front());
  EXPECT_TRUE(range) << range.error();
  return range ? *range : UsedRange();
}

inline std::string read_error(const testing::Parts& parts) {
  EXPECT_EQ(detail::walks_differ(testing::zip_parts(parts)), "");
  auto workbook = Workbook::open_bytes(testing::zip_parts(parts));
  if (!workbook) return "(not opened) " + workbook.error();
  auto range = workbook->read_sheet(workbook->sheet_names().front());
  return range ? std::string("(read)") : range.error();
}

}  // namespace cuelark::xlsx
