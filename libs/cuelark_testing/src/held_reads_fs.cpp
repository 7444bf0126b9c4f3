// A FUSE file system for tests that shows a backing folder read-only at a mount point and can
// stall reads when asked. The constructor mounts it and runs the FUSE loop on its own thread. The
// Access callbacks reach the object through the private data of the FUSE context. After
// hold_reads, each read that arrives waits on the shared mutex and condition variable until
// let_reads_go is called, and wait_for_a_held_read lets a test block until one read is stuck. The
// same mutex guards the counts of open files and bytes read. The destructor releases held reads
// and waits for files to close before it unmounts.
#define FUSE_USE_VERSION 312
#include "cuelark/testing/held_reads_fs.h"

#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace cuelark::testing {

// Both timed waits in this file give up after this long, and wait_for_a_held_read then answers
// false.
constexpr auto kGuard = std::chrono::seconds(60);  // only against a hang

struct HeldReadsFs::Access {
  static HeldReadsFs& self() {
    return *static_cast<HeldReadsFs*>(fuse_get_context()->private_data);
  }
  // FUSE paths start with "/", so plain concatenation works: backing "/tmp/b" and path "/a.txt"
  // give "/tmp/b/a.txt".
  static std::string backing(const char* path) { return self().backing_.string() + path; }

  static int getattr(const char* path, struct stat* info, fuse_file_info*) {
    // lstat describes a symlink itself rather than its target; failures go back as negative errno,
    // the FUSE convention.
    return ::lstat(backing(path).c_str(), info) == 0 ? 0 : -errno;
  }
  static int open(const char* path, fuse_file_info* fi) {
    // Any open that asks for write access, including read-write, is refused.
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(backing(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    // The backing descriptor rides in fh, so read and release use it without reopening the path.
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;  // every read comes here, none is served from the page cache
    std::lock_guard lock(self().mutex_);
    ++self().open_files_;
    return 0;
  }
  static int read(const char*, char* out, std::size_t size, off_t offset, fuse_file_info* fi) {
    HeldReadsFs& fs = self();
    {
      // The hold is checked once, on entry. A read counts itself in held_now_, wakes
      // wait_for_a_held_read, then sleeps until holding_ is cleared. A read already past this
      // check is not stopped by a later hold_reads.
      std::unique_lock lock(fs.mutex_);
      if (fs.holding_) {
        ++fs.held_now_;
        fs.changed_.notify_all();
        fs.changed_.wait(lock, [&] { return !fs.holding_; });
        --fs.held_now_;
      }
    }
    // pread runs outside the lock, so other reads, opens and the counters are not blocked by the
    // disk read.
    const ssize_t got = ::pread(static_cast<int>(fi->fh), out, size, offset);
    if (got < 0) return -errno;
    std::lock_guard lock(fs.mutex_);
    fs.bytes_read_ += static_cast<std::size_t>(got);
    return static_cast<int>(got);
  }
  static int release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    HeldReadsFs& fs = self();
    std::lock_guard lock(fs.mutex_);
    // This decrement and notify are what the destructor waits on for open_files_ to reach zero.
    --fs.open_files_;
    fs.changed_.notify_all();
    return 0;
  }
};

HeldReadsFs::HeldReadsFs(std::filesystem::path backing, std::filesystem::path mount_point)
    : backing_(std::move(backing)), mount_(std::move(mount_point)) {
  std::filesystem::create_directories(backing_);
  std::filesystem::create_directories(mount_);
  // Built once and shared by every instance; the callbacks find their instance through the
  // context, not through this table.
  static const fuse_operations operations = [] {
    fuse_operations o{};
    o.getattr = &Access::getattr;
    o.open = &Access::open;
    o.read = &Access::read;
    o.release = &Access::release;
    return o;
  }();
  std::vector<char*> argv{const_cast<char*>("cuelark-held-reads")};
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  // Passing this as private data is what lets Access::self find the instance inside each callback.
  fuse_ = fuse_new(&args, &operations, sizeof operations, this);
  fuse_opt_free_args(&args);
  if (fuse_ == nullptr) throw std::runtime_error("cannot start the FUSE file system");
  // A throwing constructor runs no destructor, so the handle is destroyed here before throwing.
  if (fuse_mount(fuse_, mount_.c_str()) != 0) {
    fuse_destroy(fuse_);
    throw std::runtime_error("cannot mount the FUSE file system on " + mount_.string());
  }
  // Several threads, so a held read does not hold up the opens and closes beside it.
  loop_ = std::thread([this] { fuse_loop_mt(fuse_, nullptr); });
}

HeldReadsFs::~HeldReadsFs() {
  // Freeing held reads first lets them finish so their files can be released.
  let_reads_go();
  {
    std::unique_lock lock(mutex_);
    // After kGuard the teardown goes on even if files are still open.
    changed_.wait_for(lock, kGuard, [&] { return open_files_ == 0; });
  }
  // Detached from the tree with no file open, the kernel ends the session and the loop's reads
  // of it return; only then is the session closed, so no thread reads it while it closes.
  fuse_exit(fuse_);
  ::umount2(mount_.c_str(), MNT_DETACH);
  loop_.join();
  fuse_unmount(fuse_);
  fuse_destroy(fuse_);
}

// Only reads that begin after this call are held.
void HeldReadsFs::hold_reads() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void HeldReadsFs::let_reads_go() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

// Returns true at once if a read is already held; false if none is held within kGuard.
bool HeldReadsFs::wait_for_a_held_read() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kGuard, [&] { return held_now_ > 0; });
}

std::size_t HeldReadsFs::bytes_read() const {
  std::lock_guard lock(mutex_);
  return bytes_read_;
}

std::size_t HeldReadsFs::open_files() const {
  std::lock_guard lock(mutex_);
  return open_files_;
}

}  // namespace cuelark::testing
