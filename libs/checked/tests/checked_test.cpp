/*
 * Tests for Checked and its two macros: helpers that count their calls to parse show that
 * CHECKED_TRY and CHECKED_ASSIGN_OR_RETURN pass the error back unchanged, evaluate the expression
 * once and move a move-only value out.
 */
#include "checked/checked.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Text = checked::Checked<int, std::string>;

// Fails on empty text, else gives its length; calls counts evaluations.
Text parse(const std::string& text, int& calls) {
  ++calls;
  if (text.empty()) return tl::unexpected<std::string>("empty");
  return static_cast<int>(text.size());
}

checked::Checked<void, std::string> touch(const std::string& text, int& calls, bool& reached) {
  CHECKED_TRY(parse(text, calls));
  reached = true;
  return {};
}

Text doubled(const std::string& text, int& calls) {
  CHECKED_ASSIGN_OR_RETURN(const int value, parse(text, calls));
  return value * 2;
}

checked::Checked<std::unique_ptr<int>, std::string> owned(bool give) {
  if (!give) return tl::unexpected<std::string>("none");
  return std::make_unique<int>(7);
}

// owned gives a unique_ptr, so this builds only because the macro moves the value out.
checked::Checked<int, std::string> unwrapped(bool give) {
  CHECKED_ASSIGN_OR_RETURN(auto pointer, owned(give));
  return *pointer;
}

TEST(CheckedTry, ReturnsTheErrorAndGoesOnOtherwiseEvaluatingOnce) {
  int calls = 0;
  bool reached = false;
  EXPECT_EQ(touch("", calls, reached).error(), "empty");
  EXPECT_FALSE(reached);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(touch("abc", calls, reached).has_value());
  EXPECT_TRUE(reached);
  EXPECT_EQ(calls, 2);
}

// The macro's do-while makes it one statement, so the else still pairs with this if.
TEST(CheckedTry, IsOneStatementUnderAnIfWithElse) {
  const auto run = [](bool first, bool& other) -> checked::Checked<void, std::string> {
    int calls = 0;
    if (first)
      CHECKED_TRY(parse("", calls));
    else
      other = true;
    return {};
  };
  bool other = false;
  EXPECT_EQ(run(true, other).error(), "empty");
  EXPECT_FALSE(other);
  EXPECT_TRUE(run(false, other).has_value());
  EXPECT_TRUE(other);
}

TEST(CheckedAssignOrReturn, GivesTheValueOrReturnsTheError) {
  int calls = 0;
  // "abcd" parses to 4, doubled to 8; two Text compare through Checked's own operator==.
  EXPECT_EQ(doubled("abcd", calls), Text(8));
  EXPECT_EQ(doubled("", calls), Text(tl::unexpected<std::string>("empty")));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(unwrapped(true), Text(7));  // a move-only value is moved out
  EXPECT_EQ(unwrapped(false).error(), "none");
}

}  // namespace
