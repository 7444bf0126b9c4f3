#include "cuelark/core/audio/audio_thread.h"

#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "audio/audio_session.h"
#include "audio/output.h"

namespace cuelark {
namespace {

AudioReply reply_to(const Result<void>& outcome) {
  if (outcome) return {AudioReply::Done{}};
  return {AudioReply::Failed{outcome.error().display_text()}};
}

// Carries out one command; no reply means Shutdown.
std::optional<AudioReply> serve(AudioSession& session, AudioCommand& command) {
  return std::visit(
      [&](auto& c) -> std::optional<AudioReply> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, AudioCommand::Load>) {
          return reply_to(session.load(c.path));
        } else if constexpr (std::is_same_v<C, AudioCommand::Play>) {
          return reply_to(session.play());
        } else if constexpr (std::is_same_v<C, AudioCommand::Pause>) {
          session.pause();
          return AudioReply{AudioReply::Done{}};
        } else if constexpr (std::is_same_v<C, AudioCommand::TogglePause>) {
          return reply_to(session.toggle_pause());
        } else if constexpr (std::is_same_v<C, AudioCommand::Stop>) {
          session.stop();
          return AudioReply{AudioReply::Done{}};
        } else if constexpr (std::is_same_v<C, AudioCommand::IsPlaying>) {
          return AudioReply{AudioReply::Playing{session.is_playing()}};
        } else {
          static_assert(std::is_same_v<C, AudioCommand::Shutdown>);
          return std::nullopt;
        }
      },
      command.value);
}

}  // namespace

void run_audio_thread(Receiver<AudioCommand> commands, Sender<AudioReply> replies) {
  auto stream = audio::open_default_output();
  if (!stream) {
    const auto error =
        CoreError::audio(fmt::format("Cannot open audio output: {}", stream.error()));
    (void)replies.send({AudioReply::Failed{error.display_text()}});  // nobody asked: may be lost
    audio::release_thread_resources();
    commands.close();
    replies.close();
    return;
  }
  {
    AudioSession session(std::move(*stream));
    for (;;) {
      auto command = commands.recv();
      if (!command) break;  // every sender is gone: the same as Shutdown
      // An ended song's file is closed and its buffer freed by its decoding thread; what is
      // left of it goes here.
      session.release_finished();
      auto reply = serve(session, *command);
      if (!reply) break;
      (void)replies.send(std::move(*reply));  // a caller that went away misses its reply
    }
  }  // the session's stream, queue and file go before the channel ends
  audio::release_thread_resources();
  commands.close();
  replies.close();
}

}  // namespace cuelark
