/*
 * While alive, lets a test that runs as root act as the user "nobody", then become root again. The
 * constructor records the group IDs and supplementary groups and hands a copy of the X display's
 * cookie file to nobody. It then drops the groups and the user while keeping root as the saved
 * IDs; the destructor goes back in reverse order. A failed group or user change leaves
 * unavailable_ set and undoes the earlier steps; a failure on the way back aborts. A process that
 * is not root changes nothing. Two helpers serve permission tests: loosening modes around a file,
 * and probing whether a folder takes new files.
 */
#include "cuelark/testing/unprivileged_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cuelark/base/env.h"

namespace cuelark::testing {
namespace {

// Going back to root cannot fail while the saved IDs are root's; if it does, the rest of the
// suite would run with the wrong rights, so the run ends here.
void restore_or_abort(bool restored, const char* what) {
  // abort ends the process without unwinding, so no later test runs with the wrong IDs.
  if (restored) return;
  std::fprintf(stderr, "cannot give back %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// The file that holds the display's cookies for this process, as Xlib looks for it.
std::optional<std::filesystem::path> display_authority_file() {
  if (!base::env_get("DISPLAY")) return std::nullopt;
  // A set but empty XAUTHORITY falls through to HOME; without DISPLAY no file is looked for at
  // all.
  if (const auto named = base::env_get("XAUTHORITY"); named && !named->empty()) return *named;
  if (const auto home = base::env_get("HOME")) return std::filesystem::path(*home) / ".Xauthority";
  return std::nullopt;
}

}  // namespace

void UnprivilegedUser::hand_over_display_authority(uid_t uid, gid_t gid) {
  namespace fs = std::filesystem;
  const std::optional<fs::path> source = display_authority_file();
  std::error_code error;
  // Without the file there is no cookie to hand over: a display without access control.
  if (!source || !fs::is_regular_file(*source, error)) return;
  const auto fail = [&](const std::string& why) {
    display_authority_error_ =
        "cannot hand the X authority " + source->string() + " to \"nobody\": " + why;
  };
  // The copy and its own new folder are both given to nobody, so the dropped process can read the
  // cookie.
  std::string dir = (fs::temp_directory_path(error) / "cuelark-xauth-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return fail(std::strerror(errno));
  // Recorded before the later steps, so give_back_display_authority removes the folder even when
  // copying or chown fails.
  authority_dir_ = dir;
  const fs::path copy = authority_dir_ / "Xauthority";
  if (!fs::copy_file(*source, copy, error)) return fail(error.message());
  if (::chmod(copy.c_str(), 0600) != 0 || ::chown(copy.c_str(), uid, gid) != 0 ||
      ::chown(authority_dir_.c_str(), uid, gid) != 0) {
    return fail(std::strerror(errno));
  }
  // The outer optional says whether XAUTHORITY was changed; the inner one holds its old value, or
  // nullopt when it was unset. It is set only once every step has worked, so a failure leaves
  // XAUTHORITY untouched.
  old_authority_.emplace(base::env_get("XAUTHORITY"));
  base::env_set("XAUTHORITY", copy.string());
}

void UnprivilegedUser::give_back_display_authority() {
  if (old_authority_) {
    if (*old_authority_) {
      base::env_set("XAUTHORITY", **old_authority_);
    } else {
      base::env_unset("XAUTHORITY");
    }
    old_authority_.reset();
  }
  std::error_code ignored;
  if (!authority_dir_.empty()) std::filesystem::remove_all(authority_dir_, ignored);
  authority_dir_.clear();
}

UnprivilegedUser::UnprivilegedUser() {
  // When not root, dropped_ stays false and the destructor does nothing.
  if (::geteuid() != 0) return;
  const passwd* const nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    unavailable_ = "no user \"nobody\"";
    return;
  }
  const group* const nogroup = ::getgrnam("nogroup");
  // Without a "nogroup" group, nobody's primary group is used.
  const gid_t gid = nogroup != nullptr ? nogroup->gr_gid : nobody->pw_gid;
  const uid_t uid = nobody->pw_uid;

  ::getresgid(&real_gid_, &effective_gid_, &saved_gid_);
  // getgroups with 0 answers the count. If the second call fails, groups_ stays empty, and a
  // restore then sets no supplementary groups.
  const int count = ::getgroups(0, nullptr);
  groups_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, groups_.data()) < 0) groups_.clear();

  // The handover runs before the drop, because chown to another user needs root.
  hand_over_display_authority(uid, gid);
  // The saved IDs stay root's: that is what allows the way back.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, saved_gid_) != 0) {
    unavailable_ = std::string("cannot take the group \"nogroup\": ") + std::strerror(errno);
    restore_or_abort(::setgroups(groups_.size(), groups_.data()) == 0, "the groups");
    give_back_display_authority();
    return;
  }
  // Keeping 0 as the saved user ID is what lets the destructor call setresuid(0, 0, 0).
  if (::setresuid(uid, uid, 0) != 0) {
    unavailable_ = std::string("cannot become \"nobody\": ") + std::strerror(errno);
    // The undo runs in reverse order: first the group IDs, then the supplementary groups.
    restore_or_abort(::setresgid(real_gid_, effective_gid_, saved_gid_) == 0, "the group");
    restore_or_abort(::setgroups(groups_.size(), groups_.data()) == 0, "the groups");
    give_back_display_authority();
    return;
  }
  dropped_ = true;
}

UnprivilegedUser::~UnprivilegedUser() {
  if (!dropped_) return;
  // Root comes back first, because the group calls after it need root as the effective user.
  restore_or_abort(::setresuid(0, 0, 0) == 0, "root");
  restore_or_abort(::setresgid(real_gid_, effective_gid_, saved_gid_) == 0, "the group");
  restore_or_abort(::setgroups(groups_.size(), groups_.data()) == 0, "the groups");
  // A change of user makes the process undumpable; debuggers and core files want it back.
  ::prctl(PR_SET_DUMPABLE, 1);
  give_back_display_authority();
}

// The file becomes readable and writable by all. Its folder becomes exactly read and search for
// all, so no entry can be added or removed in it. Each folder above, up to top, gains read and
// search and keeps its other bits. Example: top /t and file /t/a/b/f give f mode 0666 and /t/a/b
// mode 0555, and /t/a and /t gain the 0555 bits.
void lock_folder_around(const std::filesystem::path& top, const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  constexpr fs::perms kSearchable = fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read |
                            fs::perms::others_write);
  fs::permissions(file.parent_path(), kSearchable);
  // The walk ends at top, or once the path is shorter than top, so a file outside top never walks
  // up to the root. A file whose folder is directly under top still reaches top.
  for (fs::path folder = file.parent_path().parent_path();
       folder.native().size() >= top.native().size(); folder = folder.parent_path()) {
    fs::permissions(folder, kSearchable, fs::perm_options::add);
    if (folder == top) break;
  }
}

bool can_add_files(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".can-add-files-probe";
  // O_EXCL makes the call create a new entry rather than open one that exists; the probe is
  // deleted at once.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Every failure counts as "cannot add", including a probe left behind (EEXIST).
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace cuelark::testing
