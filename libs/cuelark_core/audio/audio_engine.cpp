#include "cuelark/core/audio/audio_engine.h"

#include <cstdio>
#include <cstdlib>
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

  // One exchange: the command out, then the next reply, whatever it is.
  Result<AudioReply> exchange(AudioCommand command) {
    if (auto sent = command_tx.send(std::move(command)); !sent) {
      return fail(CoreError::audio(fmt::format("Audio thread exited: {}", sent.error())));
    }
    auto reply = reply_rx.recv();
    if (!reply) {
      return fail(CoreError::audio(fmt::format("Audio thread not responding: {}", reply.error())));
    }
    return std::move(*reply);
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
