#pragma once
// An open file read through a fixed 8192-byte buffer. Both decoders read through it, so a
// format probe costs a handful of reads however small the libraries' own requests are. The
// file stays open until the reader is destroyed.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cuelark/base/expected.h"

namespace cuelark::audio {

class BufferedReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Opens the file for reading; the error is the system's text.
  static base::Expected<std::unique_ptr<BufferedReader>> open(const std::filesystem::path& path);

  // Closes the file: on the audio thread after a probe, on the song's decoding thread after it
  // played; never in the device callback.
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // Like read(2): bytes copied, 0 at the end, -1 on an error. Called on the audio thread while
  // a format is probed, then only on the song's decoding thread while it plays, never on both
  // at once and never in the device callback; it blocks on the disk (pread(2)) for as long as
  // a read takes when the buffer runs out, and allocates nothing.
  std::int64_t read(void* out, std::size_t size);
  // Like lseek(2) on the logical position: the new position, or -1. Same threads as read();
  // never touches the disk.
  std::int64_t seek(std::int64_t offset, int whence);
  std::int64_t tell() const { return position_; }
  std::int64_t size() const { return size_; }

 private:
  BufferedReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  [[nodiscard]] bool fill();

  int fd_;
  std::int64_t size_;
  std::int64_t position_ = 0;      // logical position of the next byte handed out
  std::int64_t buffer_start_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;
  std::unique_ptr<std::array<std::byte, kBufferSize>> buffer_ =
      std::make_unique<std::array<std::byte, kBufferSize>>();
};

}  // namespace cuelark::audio
