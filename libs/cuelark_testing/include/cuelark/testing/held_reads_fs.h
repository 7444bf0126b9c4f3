#pragma once
// A small FUSE file system for tests about slow disks: it shows the files of a backing folder
// and passes their reads through, except while the test holds them; a held read waits in the
// file system until the test lets reads go again. Every read reaches it (no page cache), so
// a hold takes effect on the very next read of a song. It runs in the test's own process,
// served by threads of its own; tests run as root with /dev/fuse present.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

struct fuse;

namespace cuelark::testing {

class HeldReadsFs {
 public:
  // Mounts a view of `backing` on `mount_point` (an empty folder), making both folders when
  // they are missing; throws when it cannot.
  HeldReadsFs(std::filesystem::path backing, std::filesystem::path mount_point);
  // Lets every read go, waits (with a time-out) for the files to be closed, and unmounts.
  ~HeldReadsFs();
  HeldReadsFs(const HeldReadsFs&) = delete;
  HeldReadsFs& operator=(const HeldReadsFs&) = delete;

  std::filesystem::path path(const std::filesystem::path& name) const { return mount_ / name; }

  // From now on every read waits until let_reads_go().
  void hold_reads();
  void let_reads_go();
  // Waits until a read is held: the reader is now stuck in the file system. False only after
  // the time-out that guards against a hang.
  [[nodiscard]] bool wait_for_a_held_read();
  std::size_t open_files() const;
  // Bytes handed out by reads so far, of every file.
  std::size_t bytes_read() const;

  // Called by the file system's threads.
  struct Access;

 private:
  std::filesystem::path backing_;
  std::filesystem::path mount_;
  ::fuse* fuse_ = nullptr;
  std::thread loop_;

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool holding_ = false;
  std::size_t held_now_ = 0;
  std::size_t open_files_ = 0;
  std::size_t bytes_read_ = 0;
};

}  // namespace cuelark::testing
