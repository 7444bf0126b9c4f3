#include "cuelark/core/audio/audio_engine.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cuelark/core/audio/audio_thread.h"
#include "cuelark/core/audio/channel.h"

namespace cuelark {
namespace {

constexpr const char* kUnexpectedReply = "Unexpected audio thread reply";

// An engine whose channels moved to another one answers like one whose thread has ended.
CoreError moved_away() {
  return CoreError::audio(fmt::format("Audio thread exited: {}", kSendOnClosedChannel));
}

}  // namespace

struct AudioEngine::Channels {
  Sender<AudioCommand> command_tx;
  Receiver<AudioReply> reply_rx;
  std::thread thread;  // never joined
  // A thread that cannot open the output sends its unasked report before it serves anything,
  // so the report is the first reply the engine takes, or is left queued when the thread ends.
  bool replied = false;
  std::optional<std::string> first_failure;  // the first reply, when it was a failure
  std::optional<std::string> left_queued;    // what the ended thread left queued

  // One exchange: the command out, then the next reply, whatever it is.
  Result<AudioReply> exchange(AudioCommand command) {
    if (auto sent = command_tx.send(std::move(command)); !sent) {
      take_final_report();
      return fail(CoreError::audio(fmt::format("Audio thread exited: {}", sent.error())));
    }
    auto reply = reply_rx.recv();
    if (reply && !replied) {
      replied = true;
      if (auto* failed = std::get_if<AudioReply::Failed>(&reply->value))
        first_failure = failed->text;
    }
    if (!reply) {
      return fail(CoreError::audio(fmt::format("Audio thread not responding: {}", reply.error())));
    }
    return std::move(*reply);
  }

  // The thread refuses commands only once it is ending, and closes its reply end right after:
  // what is still queued there is its last word, and the wait for it is short.
  void take_final_report() {
    if (left_queued) return;
    if (auto left = reply_rx.recv()) {
      if (auto* failed = std::get_if<AudioReply::Failed>(&left->value)) {
        left_queued = std::move(failed->text);
      }
    }
  }
};

AudioEngine AudioEngine::create() {
  auto [command_tx, command_rx] = make_channel<AudioCommand>();
  auto [reply_tx, reply_rx] = make_channel<AudioReply>();
  auto channels = std::make_unique<Channels>();
  channels->command_tx = std::move(command_tx);
  channels->reply_rx = std::move(reply_rx);
  try {
    channels->thread = std::thread(run_audio_thread, std::move(command_rx), std::move(reply_tx));
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return AudioEngine(std::move(channels));
}

AudioEngine::AudioEngine(std::unique_ptr<Channels> channels) : channels_(std::move(channels)) {}
AudioEngine::AudioEngine(AudioEngine&&) noexcept = default;

AudioEngine& AudioEngine::operator=(AudioEngine&& other) noexcept {
  if (this != &other) {
    AudioEngine released(std::move(*this));
    channels_ = std::move(other.channels_);
  }
  return *this;
}

AudioEngine::~AudioEngine() {
  if (!channels_) return;
  // Never waits: the thread ends on its own once it takes Shutdown, or finds the channel
  // closed should the Shutdown be lost, so a failed send needs no answer.
  (void)channels_->command_tx.send({AudioCommand::Shutdown{}});
  channels_->command_tx.close();
  channels_->reply_rx.close();
  channels_->thread.detach();
}

Result<void> AudioEngine::send(AudioCommand command) {
  if (!channels_) return fail(moved_away());
  auto reply = channels_->exchange(std::move(command));
  if (!reply) return fail(std::move(reply.error()));
  if (std::holds_alternative<AudioReply::Done>(reply->value)) return {};
  if (auto* failed = std::get_if<AudioReply::Failed>(&reply->value)) {
    return fail(CoreError::audio(std::move(failed->text)));
  }
  return fail(CoreError::audio(kUnexpectedReply));
}

std::optional<std::string> AudioEngine::output_failure() {
  if (!channels_) return std::nullopt;
  // A question the serving thread always answers; the answer itself is not needed.
  auto reply = channels_->exchange({AudioCommand::IsPlaying{}});
  if (reply && std::holds_alternative<AudioReply::Playing>(reply->value)) return std::nullopt;
  // No answer: the thread ended without serving, which only a failed output makes it do
  // while the engine lives.
  const auto& found = channels_->first_failure ? channels_->first_failure : channels_->left_queued;
  if (!found) return std::nullopt;
  // The report is an error's display text; the reason is its text without the kind's prefix.
  const std::string& report = *found;
  constexpr std::string_view kAudioPrefix = "Audio: ";
  if (report.starts_with(kAudioPrefix)) return report.substr(kAudioPrefix.size());
  return report;
}

Result<bool> AudioEngine::is_playing() {
  if (!channels_) return fail(moved_away());
  auto reply = channels_->exchange({AudioCommand::IsPlaying{}});
  if (!reply) return fail(std::move(reply.error()));
  if (auto* playing = std::get_if<AudioReply::Playing>(&reply->value)) return playing->playing;
  if (auto* failed = std::get_if<AudioReply::Failed>(&reply->value)) {
    return fail(CoreError::audio(std::move(failed->text)));
  }
  return fail(CoreError::audio(kUnexpectedReply));
}

}  // namespace cuelark
