// The mixer's playback queues on a real output stream (SDL's disk driver), with the test's own
// thread in the audio thread's place: a song is let go, with its decoder and its file, by its
// own decoding thread, never on the output's thread, and without its queue's owner waiting.

#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/buffered_reader.h"
#include "audio/decoder.h"
#include "audio/output.h"
#include "audio/output_tap.h"
#include "cuelark/testing/audio_files.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::audio {
namespace {

using testing::eventually;
using testing::is_open_by_this_process;

// A song's own decoder, over its file, that notes the thread it is destroyed on.
class WatchedDecoder final : public Decoder {
 public:
  WatchedDecoder(std::unique_ptr<Decoder> decoder, std::atomic<std::thread::id>& released_on)
      : decoder_(std::move(decoder)), released_on_(released_on) {}
  ~WatchedDecoder() override {
    decoder_.reset();  // the file closes here
    released_on_.store(std::this_thread::get_id());
  }
  WatchedDecoder(const WatchedDecoder&) = delete;
  WatchedDecoder& operator=(const WatchedDecoder&) = delete;

  int channels() const override { return decoder_->channels(); }
  int sample_rate() const override { return decoder_->sample_rate(); }
  std::size_t read(float* out, std::size_t frames) override { return decoder_->read(out, frames); }

 private:
  std::unique_ptr<Decoder> decoder_;
  std::atomic<std::thread::id>& released_on_;
};

// The output's thread, as the device callback reports it.
std::atomic<std::thread::id> output_thread;
void note_output_thread(const float*, std::size_t, int, void*) {
  output_thread.store(std::this_thread::get_id());
}

struct Song {
  std::filesystem::path path;
  std::atomic<std::thread::id> released_on;  // no thread until it is let go
};

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_output_tap(&note_output_thread, nullptr);
    auto stream = open_default_output();
    ASSERT_TRUE(stream) << stream.error();
    stream_ = std::move(*stream);
    auto queue = PlaybackQueue::create(stream_->handle());
    ASSERT_TRUE(queue) << queue.error();
    queue_ = std::move(*queue);
  }

  // Writes the tone as a WAV file and appends it; a rate other than the stream's goes through
  // the rate converter, which is let go with the song.
  Song& append(const char* name, double seconds, int sample_rate, int channels) {
    auto& song = *songs_.emplace_back(std::make_unique<Song>());
    song.path = dir_ / name;
    testing::write_wav_float(song.path, testing::tone(seconds, 440, sample_rate, channels));
    auto reader = BufferedReader::open(song.path);
    if (!reader) {
      ADD_FAILURE() << reader.error();
      return song;
    }
    auto decoder = open_decoder(std::move(*reader));
    if (!decoder) {
      ADD_FAILURE() << decoder.error();
      return song;
    }
    auto appended = queue_->append(
        std::make_unique<WatchedDecoder>(std::move(*decoder), song.released_on), song.path);
    EXPECT_TRUE(appended) << appended.error();
    return song;
  }

  // Let go, and its file closed, by its decoding thread: not the output's, not the owner's.
  void expect_let_go_by_its_decoder(const Song& song) {
    SCOPED_TRACE(song.path.filename().string());
    ASSERT_TRUE(eventually([&] { return !is_open_by_this_process(song.path); }));
    const std::thread::id released_on = song.released_on.load();
    EXPECT_NE(released_on, std::thread::id{});
    EXPECT_NE(released_on, std::this_thread::get_id());
    EXPECT_NE(released_on, output_thread.load());
  }
  void TearDown() override {
    queue_.reset();
    stream_.reset();
    set_output_tap(nullptr, nullptr);
  }

  testing::TempDir dir_;
  testing::ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  testing::ScopedEnv file_{"SDL_DISKAUDIOFILE", (dir_ / "output.raw").string()};
  std::vector<std::unique_ptr<Song>> songs_;  // outlive the queue, which reports to them
  std::unique_ptr<OutputStream> stream_;
  std::unique_ptr<PlaybackQueue> queue_;
};

TEST_F(MixerTest, SongsPlayedToTheirEndAreLetGoByTheirDecodersWithoutTheOwner) {
  const Song* played[] = {&append("first.wav", 0.05, 48000, 2),
                          &append("second.wav", 0.05, 44100, 1),
                          &append("third.wav", 0.03, 48000, 1)};
  queue_->play();
  ASSERT_TRUE(eventually([&] { return queue_->queued_count() == 0; }));
  // No call of the owner's is needed for the files to close.
  for (const Song* song : played) expect_let_go_by_its_decoder(*song);
  queue_->release_finished();

  // The queue goes on playing what is appended after a release.
  const Song& later = append("later.wav", 0.03, 44100, 2);
  ASSERT_TRUE(eventually([&] { return queue_->queued_count() == 0; }));
  expect_let_go_by_its_decoder(later);
}

TEST_F(MixerTest, AReleasedQueueLetsGoOfTheSongsItPlayedAndTheOneSounding) {
  const Song& ended = append("ended.wav", 0.05, 44100, 2);
  const Song& sounding = append("sounding.wav", 30, 48000, 2);
  queue_->play();
  ASSERT_TRUE(eventually([&] { return queue_->queued_count() == 1; }));
  queue_.reset();
  expect_let_go_by_its_decoder(ended);
  expect_let_go_by_its_decoder(sounding);
}

}  // namespace
}  // namespace cuelark::audio
