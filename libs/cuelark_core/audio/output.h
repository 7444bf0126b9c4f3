#pragma once
// The audio output: the system's output devices and one open output stream that plays our
// mixer. The back-end (SDL2) is set up once per process for as long as anything here is
// alive, so several engines can live side by side.
//
// Three kinds of thread meet here:
// - The audio thread that opened a stream calls everything in this folder but what the other
//   two run: it opens and closes the stream, creates, feeds, pauses and releases the playback
//   queues, and opens and probes the songs' files. It waits on `queues_mutex` only for the
//   callback's copying of one period, and never on a song's file once the song plays.
// - One decoding thread per playing song (`run_decoding_thread`, sound_feed.h), started when
//   the song is appended: it reads and decodes the song a bounded stretch ahead into the
//   song's buffer (`SoundFeed`), in the stream's shape, and is the only thread that then
//   reads the song's file (`Sound::render`, the decoders' `read`, `BufferedReader::read`),
//   closes it and frees the buffer. It may block on the disk as long as a read takes; that
//   holds up nothing but its own song. It ends by itself once its song is played out or let go.
// - The output's own thread (the back-end's device thread) runs only the device callback,
//   once per period: `Mixer::render`, through it `SoundFeed::mix_into`, then the output tap if
//   one is set. It copies decoded frames and adds them up; when a song's buffer has run dry it
//   plays silence for that song and counts an underrun. It may wait on `queues_mutex`, which
//   the audio thread holds only for steps of constant time, and on nothing else.
//
// Never inside the callback, as each would stall the sound or pass others' work to a thread
// that must keep time:
// - reading or opening a file, or decoding: that is the decoding threads' work;
// - destroying a `Sound` or a `SoundFeed`, or freeing anything: a song played to its end moves
//   to its queue's `finished` list and its decoding thread frees its buffer;
// - allocating: what a period needs is set aside before it (room in the queues' lists);
// - waiting on a lock other than `queues_mutex`, or for another thread to do anything (waking
//   a decoding thread is a futex wake, which never blocks);
// - calling the back-end's audio functions: starting, stopping or closing a stream.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cuelark/base/expected.h"

#include "audio/mixer.h"

namespace cuelark::audio {

// A device that offers output; no name is the system's default device.
struct OutputDevice {
  std::optional<std::string> name;
  int index = -1;  // position in the system's list, -1 for the default device
};

// A device's own output configuration. A device that does not tell it (virtual outputs) takes
// whatever shape the stream asks for; the stream is then opened in the shape the device grants.
struct OutputConfig {
  std::optional<StreamShape> shape;
};

class OutputStream;

// Everything below runs on the audio thread (or a test's thread in its place). It may wait on
// the back-end's own lock, which only other engines' opening and closing of streams hold.
class OutputLayer : public std::enable_shared_from_this<OutputLayer> {
 public:
  // The back-end ready for use; the error is its text when no output driver is available.
  static base::Expected<std::shared_ptr<OutputLayer>> acquire();
  ~OutputLayer();
  OutputLayer(const OutputLayer&) = delete;
  OutputLayer& operator=(const OutputLayer&) = delete;

  // Every device that offers output, in the system's order.
  base::Expected<std::vector<OutputDevice>> output_devices();
  base::Expected<OutputConfig> default_output_config(const OutputDevice& device);
  // Waits up to two seconds for an earlier engine of this process to close its stream when
  // the device takes only one.
  base::Expected<std::unique_ptr<OutputStream>> open_output_stream(const OutputDevice& device,
                                                                   const OutputConfig& config);

 private:
  OutputLayer() = default;
};

// Plays the mix of every queue made from its handle, silence when there is none, until it is
// destroyed.
class OutputStream {
 public:
  // A short period lets Play reach the speakers quickly.
  static constexpr int kPeriodFrames = 512;

  // Waits for a callback in progress to return; the queues are released before, so no
  // decoding thread is waited for.
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  StreamHandle handle() const { return mixer_; }
  StreamShape shape() const { return mixer_->shape(); }

 private:
  friend class OutputLayer;
  struct Callback;
  explicit OutputStream(std::shared_ptr<OutputLayer> layer) : layer_(std::move(layer)) {}

  std::shared_ptr<OutputLayer> layer_;
  std::shared_ptr<Mixer> mixer_;  // set before the device starts pulling
  unsigned device_ = 0;
};

// Lets go of what the back-end keeps for the calling thread (its error texts); the audio
// thread calls it last, once its stream is closed.
void release_thread_resources();

// Opens the output the audio thread plays through: the default device with its own
// configuration, else the first other output device that opens. The error is the one met on
// the default device.
base::Expected<std::unique_ptr<OutputStream>> open_default_output();

}  // namespace cuelark::audio
