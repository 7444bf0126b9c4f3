// A controller on a system without any audio output (SDL_AUDIODRIVER names a driver that does
// not exist, for the whole program): it still starts and holds shows, but no song is ever
// selected because every command to the audio thread fails.

#include <gtest/gtest.h>

#include "cuelark/core/show/show_controller.h"
#include "show/tests/show_controller_test_support.h"

namespace cuelark {
namespace {

using testing::IsolatedPlaces;

TEST(ShowControllerNoDeviceTest, SelectionNeverMovesAndShowsStillInstall) {
  IsolatedPlaces places;
  testing::write_wav(places.work / "One.wav", 1);
  ShowController controller = testing::start_controller(places.data.path());
  controller.set_show(Show{
      .title = "Tonight",
      .slots = {{"T001", "One", (places.work / "One.wav").string(), 1, AudioFileFormat::Wav}}});
  EXPECT_EQ(controller.status_line(), "1 songs · show not started");

  // The output's own reason, where the page logs the paths at start-up.
  const auto paths = controller.catalog_paths_info();
  ASSERT_TRUE(paths);
  EXPECT_TRUE(paths->message.starts_with("Song Book folder: ")) << paths->message;
  EXPECT_TRUE(paths->message.ends_with(
      "/config.catalog.json\nAudio output: Cannot open audio output: Audio target 'nosuch' not "
      "available"))
      << paths->message;

  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto selected = controller.next();
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error().kind(), CoreError::Kind::Audio);
    EXPECT_EQ(controller.play().error().kind(), CoreError::Kind::Audio);
    EXPECT_EQ(controller.toggle_play_pause().error().kind(), CoreError::Kind::Audio);
    EXPECT_EQ(controller.stop().error().kind(), CoreError::Kind::Audio);
    EXPECT_EQ(controller.status_line(), "1 songs · show not started");
  }
  // Still there after the commands above met the ended thread.
  EXPECT_EQ(controller.catalog_paths_info(), paths);
}

}  // namespace
}  // namespace cuelark
