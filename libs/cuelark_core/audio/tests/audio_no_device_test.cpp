// A system without any audio output: SDL_AUDIODRIVER names a driver that does not exist (set
// for the whole program, since the output layer is set up once per process).

#include <gtest/gtest.h>

#include <thread>

#include "audio/tests/ended_audio_thread.h"
#include "cuelark/core/audio/audio_engine.h"

namespace cuelark {
namespace {

constexpr const char* kReport =
    "Audio: Cannot open audio output: Audio target 'nosuch' not available";
constexpr const char* kExited = "Audio: Audio thread exited: sending on a closed channel";

TEST(AudioNoDeviceTest, TheThreadReportsUnaskedAndEnds) {
  const auto ended = testing::run_audio_thread_until_it_ends();
  EXPECT_EQ(ended.report, kReport);
  EXPECT_EQ(ended.send_error, "sending on a closed channel");
  EXPECT_EQ(ended.receive_error, "receiving on a closed channel");
}

TEST(AudioNoDeviceTest, TheOutputsReasonIsKeptForTheOperator) {
  auto engine = AudioEngine::create();
  const std::string reason = std::string(kReport).substr(std::string("Audio: ").size());
  // Whichever exchange meets the ended thread first, the reason stays known.
  EXPECT_FALSE(engine.send({AudioCommand::Stop{}}));
  EXPECT_EQ(engine.output_failure(), reason);
  EXPECT_EQ(engine.output_failure(), reason);
}

TEST(AudioNoDeviceTest, EveryCommandFailsOnceTheThreadHasEnded) {
  auto engine = AudioEngine::create();
  // A command that reaches the thread before it ends gets the unasked report instead, or,
  // once the report is taken, finds the thread gone without an answer.
  const std::string early[] = {std::string("Audio: ") + kReport,
                               "Audio: Audio thread not responding: receiving on a closed channel"};
  for (int i = 0; i < 100000; ++i) {
    auto stopped = engine.send({AudioCommand::Stop{}});
    ASSERT_FALSE(stopped);
    const std::string text = stopped.error().display_text();
    if (text == kExited) break;
    ASSERT_TRUE(text == early[0] || text == early[1]) << text;
    std::this_thread::yield();
  }
  const AudioCommand later[] = {{AudioCommand::Load{"/tmp/x.mp3"}},
                                {AudioCommand::Play{}},
                                {AudioCommand::TogglePause{}},
                                {AudioCommand::Stop{}}};
  for (const auto& command : later) {
    auto result = engine.send(command);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CoreError::Kind::Audio);
    EXPECT_EQ(result.error().display_text(), kExited);
  }
  auto playing = engine.is_playing();
  ASSERT_FALSE(playing);
  EXPECT_EQ(playing.error().display_text(), kExited);
}

}  // namespace
}  // namespace cuelark
