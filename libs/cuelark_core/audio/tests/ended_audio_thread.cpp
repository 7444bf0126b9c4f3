#include "audio/tests/ended_audio_thread.h"

#include <atomic>
#include <thread>
#include <utility>
#include <variant>

#include "cuelark/core/audio/audio_thread.h"
#include "cuelark/testing/audio_files.h"

namespace cuelark::testing {

EndedAudioThread run_audio_thread_until_it_ends() {
  auto [command_tx, command_rx] = make_channel<AudioCommand>();
  auto [reply_tx, reply_rx] = make_channel<AudioReply>();
  std::atomic<bool> finished{false};
  std::thread thread(
      [&finished, commands = std::move(command_rx), replies = std::move(reply_tx)]() mutable {
        run_audio_thread(std::move(commands), std::move(replies));
        finished = true;
      });
  // An output that opens after all leaves the thread waiting for commands: closing its
  // channel ends it, so the test fails on the report instead of hanging.
  const bool ended_by_itself = eventually([&finished] { return finished.load(); });
  if (!ended_by_itself) command_tx.close();
  thread.join();
  EndedAudioThread ended;
  if (auto reply = reply_rx.recv()) {
    if (auto* failed = std::get_if<AudioReply::Failed>(&reply->value)) ended.report = failed->text;
  }
  if (!ended_by_itself) ended.report = "(the audio thread did not end by itself)";
  if (auto sent = command_tx.send({AudioCommand::Stop{}}); !sent) ended.send_error = sent.error();
  if (auto again = reply_rx.recv(); !again) ended.receive_error = again.error();
  return ended;
}

}  // namespace cuelark::testing
