#pragma once
// The audio output: the system's output devices and one open output stream that plays our
// mixer. The back-end (SDL2) is set up once per process for as long as anything here is
// alive, so several engines can live side by side.
//
// Two threads meet here. The audio thread that opened a stream calls everything in this folder
// but what the device callback runs: it opens and closes the stream, creates, feeds, pauses
// and releases the playback queues, opens the songs' files and is the only thread that
// destroys a `Sound`, a decoder or a reader. The output's own thread (the back-end's device thread)
// runs only the device callback, once per period: `Mixer::render`, through it `Sound::render`, the
// decoders' `read` and `BufferedReader::read`, then the output tap if one is set. It may block
// on `queues_mutex`, which the audio thread holds only to add, take back or remove an entry,
// and on the disk, as the songs are decoded while they play.
//
// Never inside the callback, as each would stall the sound or pass the audio thread's work to
// a thread that must keep time:
// - destroying a `Sound`, which frees its decoder and closes its file: a song played to its
//   end is handed back to the audio thread (`PlaybackQueue::release_finished`);
// - opening a file, or allocating without bound: what a period needs is set aside before it
//   (the mixer's scratch block, each sound's buffers, room in the queue's `finished` list);
// - waiting on a lock other than `queues_mutex`, or for the audio thread to do anything;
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

class OutputLayer : public std::enable_shared_from_this<OutputLayer> {
 public:
  // The back-end ready for use; the error is its text when no output driver is available.
  static base::Expected<std::shared_ptr<OutputLayer>> acquire();
  // Whether anything in this process still holds the back-end; once nothing does, the next
  // acquire() starts it afresh, with the driver the environment names then.
  static bool held();
  ~OutputLayer();
  OutputLayer(const OutputLayer&) = delete;
  OutputLayer& operator=(const OutputLayer&) = delete;

  // The system's default output device; none when the system has no output at all, with the
  // back-end's text for that.
  base::Expected<OutputDevice> default_output_device();
  // Every device that offers output, in the system's order.
  base::Expected<std::vector<OutputDevice>> output_devices();
  base::Expected<OutputConfig> default_output_config(const OutputDevice& device);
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
