// A system without any audio output: SDL_AUDIODRIVER names a driver that does not exist (set
// for the whole program, since the output layer is set up once per process).

#include <gtest/gtest.h>

#include <thread>

#include "cuelark/audio_engine.h"
#include "cuelark/audio_thread.h"

namespace cuelark {
namespace {

constexpr const char* kReport =
    "Audio: Cannot open audio output: Audio target 'nosuch' not available";
constexpr const char* kExited = "Audio: Audio thread exited: sending on a closed channel";

TEST(AudioNoDeviceTest, TheThreadReportsUnaskedAndEnds) {
  auto [command_tx, command_rx] = make_channel<AudioCommand>();
  auto [reply_tx, reply_rx] = make_channel<AudioReply>();
  std::thread thread(run_audio_thread, std::move(command_rx), std::move(reply_tx));
  thread.join();
  auto report = reply_rx.recv();
  ASSERT_TRUE(report);
  ASSERT_TRUE(std::holds_alternative<AudioReply::Failed>(report->value));
  EXPECT_EQ(std::get<AudioReply::Failed>(report->value).text, kReport);
  EXPECT_EQ(command_tx.send({AudioCommand::Play{}}).error(), "sending on a closed channel");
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
