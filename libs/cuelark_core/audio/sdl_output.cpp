// The audio output on SDL2. SDL's audio functions are not safe to call from several threads at
// once, and several engines may open and close streams side by side, so every call here runs
// under one process-wide lock; SDL's own thread calls back into the mixer without it.

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "audio/output.h"
#include "audio/output_tap.h"
#include "cuelark/base/env.h"

namespace cuelark::audio {
namespace {

std::mutex sdl_mutex;  // guards every SDL audio call, sdl_users and open_streams
int sdl_users = 0;
// Streams of this process that are open. Single-device drivers refuse a second open while one
// is, and an engine that was just released closes its stream a moment later on its own thread.
int open_streams = 0;
// Never destroyed: released engines' threads are not joined and may still close their stream
// while the process runs its exit handlers.
std::condition_variable& stream_closed() {
  static auto* closed = new std::condition_variable;  // NOLINT(cppcoreguidelines-owning-memory)
  return *closed;
}
// How long a new stream waits for an earlier engine of this process to let its device go.
constexpr auto kWaitForEarlierStream = std::chrono::seconds(2);

std::atomic<OutputTap> output_tap{nullptr};
std::atomic<void*> output_tap_context{nullptr};

std::string sdl_error() {
  return SDL_GetError();
}

StreamShape shape_of(const SDL_AudioSpec& spec) {
  return {spec.channels, spec.freq};
}

}  // namespace

void set_output_tap(OutputTap tap, void* context) {
  output_tap_context.store(context, std::memory_order_release);
  output_tap.store(tap, std::memory_order_release);
}

// The device callback, on SDL's thread; output.h lists what it must never do.
struct OutputStream::Callback {
  static void pull(void* userdata, Uint8* bytes, int length) {
    auto* stream = static_cast<OutputStream*>(userdata);
    const StreamShape shape = stream->mixer_->shape();
    auto* samples = reinterpret_cast<float*>(bytes);
    const std::size_t frames = static_cast<std::size_t>(length) /
                               (sizeof(float) * static_cast<std::size_t>(shape.channels));
    stream->mixer_->render(samples, frames);
    if (auto tap = output_tap.load(std::memory_order_acquire)) {
      tap(samples, frames, shape.channels, output_tap_context.load(std::memory_order_acquire));
    }
  }
};

base::Expected<std::shared_ptr<OutputLayer>> OutputLayer::acquire() {
  std::lock_guard lock(sdl_mutex);
  if (sdl_users == 0) {
    // SDL would read the variable itself; reading it here keeps every environment read
    // under the program's environment lock.
    const auto driver = base::env_get("SDL_AUDIODRIVER");
    const bool named = driver && !driver->empty();
    if (SDL_AudioInit(named ? driver->c_str() : nullptr) != 0) return tl::unexpected(sdl_error());
  }
  ++sdl_users;
  return std::shared_ptr<OutputLayer>(new OutputLayer());
}

bool output_backend_held() {
  std::lock_guard lock(sdl_mutex);
  return sdl_users > 0;
}

OutputLayer::~OutputLayer() {
  std::lock_guard lock(sdl_mutex);
  if (--sdl_users == 0) SDL_AudioQuit();
}

base::Expected<std::vector<OutputDevice>> OutputLayer::output_devices() {
  std::lock_guard lock(sdl_mutex);
  const int count = SDL_GetNumAudioDevices(0);
  if (count < 0) return tl::unexpected(sdl_error());
  std::vector<OutputDevice> devices;
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name != nullptr) devices.push_back(OutputDevice{std::string(name), i});
  }
  return devices;
}

base::Expected<OutputConfig> OutputLayer::default_output_config(const OutputDevice& device) {
  std::lock_guard lock(sdl_mutex);
  SDL_AudioSpec spec{};
  if (device.index < 0) {
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) {
      // Drivers that cannot tell (ALSA, the virtual ones) take the shape they are asked for.
      return OutputConfig{};
    }
    SDL_free(name);
  } else if (SDL_GetAudioDeviceSpec(device.index, 0, &spec) != 0) {
    return tl::unexpected(sdl_error());
  }
  if (spec.freq <= 0 || spec.channels == 0) return OutputConfig{};
  return OutputConfig{shape_of(spec)};
}

base::Expected<std::unique_ptr<OutputStream>> OutputLayer::open_output_stream(
    const OutputDevice& device, const OutputConfig& config) {
  std::unique_ptr<OutputStream> stream(new OutputStream(shared_from_this()));
  const StreamShape asked = config.shape.value_or(StreamShape{});
  SDL_AudioSpec desired{};
  desired.freq = asked.sample_rate;
  desired.channels = static_cast<Uint8>(asked.channels);
  // The mix is float; SDL turns it into the device's sample format if that differs.
  desired.format = AUDIO_F32SYS;
  desired.samples = OutputStream::kPeriodFrames;
  desired.callback = &OutputStream::Callback::pull;
  desired.userdata = stream.get();
  int allowed = SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
  if (!config.shape) allowed |= SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;

  std::unique_lock lock(sdl_mutex);
  SDL_AudioSpec obtained{};
  const char* name = device.name ? device.name->c_str() : nullptr;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &desired, &obtained, allowed);
  if (id == 0 && open_streams > 0 &&
      stream_closed().wait_for(lock, kWaitForEarlierStream, [] { return open_streams == 0; })) {
    id = SDL_OpenAudioDevice(name, 0, &desired, &obtained, allowed);
  }
  if (id == 0) return tl::unexpected(sdl_error());
  stream->device_ = id;
  ++open_streams;
  // The device opens paused, so the callback cannot run before the mixer is in place.
  stream->mixer_ = std::make_shared<Mixer>(shape_of(obtained));
  SDL_PauseAudioDevice(id, 0);
  return stream;
}

void release_thread_resources() {
  SDL_TLSCleanup();
}

OutputStream::~OutputStream() {
  if (device_ != 0) {
    {
      std::lock_guard lock(sdl_mutex);
      SDL_CloseAudioDevice(device_);  // waits for SDL's thread, so the mixer is no longer pulled
      --open_streams;
    }
    stream_closed().notify_all();
  }
  mixer_.reset();
}

}  // namespace cuelark::audio
