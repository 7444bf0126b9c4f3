#pragma once
// The body of the audio thread: it opens the audio output once, then serves commands one at a
// time, in arrival order, each with its reply, until Shutdown or until the command channel is
// closed. When no output opens it sends one unasked Failed report and ends. It returns when
// the thread ends, closing both channel ends.

#include "cuelark/core/audio/audio_engine.h"
#include "cuelark/core/audio/channel.h"

namespace cuelark {

void run_audio_thread(Receiver<AudioCommand> commands, Sender<AudioReply> replies);

}  // namespace cuelark
