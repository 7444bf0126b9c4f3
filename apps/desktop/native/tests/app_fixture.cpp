/*
 * Implements the shared test fixture. It writes a generated mono sine-wave WAV byte by byte and
 * sets up per-test folders whose constructor runs after the environment redirections in the
 * header. It also makes a controller on the data folder and provides a recording sink that notes,
 * for each event, whether the controller lock could be taken at that moment, plus a plain line
 * splitter.
 */
#include "app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <numbers>
#include <thread>

namespace cuelark::app::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Writes the lowest `bytes` bytes, least significant first; e.g. 8000 with 4 bytes gives 40 1F 00
// 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void write_tone_wav(const fs::path& path, double seconds) {
  constexpr std::uint32_t kRate = 8000;
  // Truncates: the default 0.2 s gives 1600 frames, 3200 sample bytes.
  const auto frames = static_cast<std::uint32_t>(seconds * kRate);
  std::string samples;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double value = 0.3 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate);
    // A 440 Hz tone at 0.3 of full scale (peaks near ±9830). Going through int16 first keeps
    // negative samples as their two's-complement bits.
    put_le(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)), 2);
  }
  std::string wav = "RIFF";
  // 36 counts the header bytes after this field: "WAVE", the 8-byte fmt chunk header with its 16
  // bytes, and the 8-byte data header. For 0.2 s this is 3236.
  put_le(wav, static_cast<std::uint32_t>(36 + samples.size()), 4);
  wav += "WAVEfmt ";
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);  // PCM
  put_le(wav, 1, 2);  // mono
  put_le(wav, kRate, 4);
  // Byte rate and block align follow from mono 16-bit: 2 bytes per frame.
  put_le(wav, kRate * 2, 4);
  put_le(wav, 2, 2);
  put_le(wav, 16, 2);
  wav += "data";
  put_le(wav, static_cast<std::uint32_t>(samples.size()), 4);
  wav += samples;
  cuelark::testing::write_file(path, wav);
}

AppFolders::AppFolders() {
  fs::create_directories(home_);
  fs::create_directories(work_);
  fs::create_directories(data_dir_);
  // Entered last, once the working folder exists.
  cwd_.emplace(work_);
}

SharedController AppFolders::make_controller() const {
  auto controller = ShowController::with_data_root(data_dir_);
  if (!controller) {
    ADD_FAILURE() << "controller: " << controller.error().debug_text();
    // Callers get null on failure and must check it before use.
    return nullptr;
  }
  return std::make_shared<ControllerMutex>(std::move(*controller));
}

void RecordingSink::send(const std::string& event, const std::string& payload) {
  // Probed before taking lock_, because the probe may wait up to 5 s and would otherwise hold up
  // other senders and readers.
  const bool free = controller_is_free();
  const std::lock_guard guard(lock_);
  events_.push_back({event, payload, free});
  // Wakes wait_for so it can recheck the count.
  changed_.notify_all();
}

bool RecordingSink::controller_is_free() const {
  if (!controller_) return true;
  // Asked from another thread, which is left to finish on its own: when the sender itself
  // holds the lock, waiting for that thread here would never end.
  auto answered = std::make_shared<std::promise<void>>();
  auto done = answered->get_future();
  std::thread([controller = controller_, answered] {
    (void)controller->lock();
    answered->set_value();
  }).detach();
  // Not ready within 5 s counts as held, e.g. when the sender itself still holds the controller.
  return done.wait_for(5s) == std::future_status::ready;
}

std::vector<SentEvent> RecordingSink::wait_for(std::size_t count) {
  std::unique_lock guard(lock_);
  // After 10 s it returns whatever has arrived, possibly fewer than `count`.
  changed_.wait_for(guard, 10s, [&] { return events_.size() >= count; });
  return events_;
}

std::vector<SentEvent> RecordingSink::events() {
  const std::lock_guard guard(lock_);
  return events_;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Example: "a\nb\n" gives {"a", "b", ""}; an empty text gives {""}.
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  lines.push_back(text.substr(at));
  return lines;
}

}  // namespace cuelark::app::testing
