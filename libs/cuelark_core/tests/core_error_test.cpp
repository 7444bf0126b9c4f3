/*
 * Checks how CoreError renders. Display and user text put the variant's prefix, such as "IO: ",
 * before the message, even when the message already starts with that prefix. The debug form names
 * the variant and quotes the message.
 */
#include "cuelark/core/core_error.h"

#include <gtest/gtest.h>

namespace cuelark {
namespace {

TEST(CoreErrorTest, DisplaysWithTheVariantPrefix) {
  EXPECT_EQ(CoreError::not_found("/a.mp3").display_text(), "Not found: /a.mp3");
  EXPECT_EQ(CoreError::out_of_range("6 / 3").display_text(), "Out of range: 6 / 3");
  EXPECT_EQ(CoreError::audio("Audio: No track loaded yet").display_text(),
            "Audio: Audio: No track loaded yet");
  EXPECT_EQ(CoreError::io("Cannot open file: x").display_text(), "IO: Cannot open file: x");
  const auto lock = CoreError::internal("lock failed");
  EXPECT_EQ(lock.user_message(), "Internal: lock failed");
  EXPECT_EQ(lock.debug_text(), "Internal(\"lock failed\")");
}

TEST(CoreErrorTest, DebugFormEscapesQuotesControlsAndNonPrintables) {
  const auto error = CoreError::io(std::string("a\\b\"c\td\re\nf") + '\0' + "g\x07h\u200Bi'é歌");
  EXPECT_EQ(error.debug_text(), "Io(\"a\\\\b\\\"c\\td\\re\\nf\\0g\\u{7}h\\u{200b}i'é歌\")");
}

}  // namespace
}  // namespace cuelark
