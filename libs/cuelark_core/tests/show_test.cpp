/*
 * Checks audio_file_format against paths of mixed case, non-ASCII letters and an invalid byte, a
 * bare ending and near misses. It also pins AudioFileFormat to one byte, with Mp3 as 0 and Wav as
 * 1.
 */
#include "cuelark/core/show.h"

#include <gtest/gtest.h>

namespace cuelark {
namespace {

TEST(AudioFileFormatTest, TakesTheFormatFromTheLowerCasedEnding) {
  struct Case {
    const char* path;
    std::optional<AudioFileFormat> expected;
  };
  // Only the final ending counts: "a.mp3.bak" and a bare "mp3" with no dot give nothing, while
  // ".mp3" on its own is Mp3.
  const Case cases[] = {
      {"/m/a.mp3", AudioFileFormat::Mp3},
      {"/m/A.MP3", AudioFileFormat::Mp3},
      {"/m/b.Wav", AudioFileFormat::Wav},
      {"/m/Ünïcödé.WAV", AudioFileFormat::Wav},
      {".mp3", AudioFileFormat::Mp3},
      {"/m/a.mp3.bak", std::nullopt},
      {"/m/a.m4a", std::nullopt},
      {"/m/mp3", std::nullopt},
      {"", std::nullopt},
      // A byte that is not UTF-8 does not hide the ending.
      {"/m/\xff.mp3", AudioFileFormat::Mp3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(audio_file_format(c.path), c.expected);
  }
}

TEST(AudioFileFormatTest, IsStoredInOneByte) {
  static_assert(sizeof(AudioFileFormat) == 1);
  EXPECT_EQ(static_cast<int>(AudioFileFormat::Mp3), 0);
  EXPECT_EQ(static_cast<int>(AudioFileFormat::Wav), 1);
}

}  // namespace
}  // namespace cuelark
