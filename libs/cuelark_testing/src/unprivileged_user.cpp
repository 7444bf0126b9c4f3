#include "cuelark/testing/unprivileged_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cuelark::testing {
namespace {

// Going back to root cannot fail while the saved IDs are root's; if it does, the rest of the
// suite would run with the wrong rights, so the run ends here.
void restore_or_abort(bool restored, const char* what) {
  if (restored) return;
  std::fprintf(stderr, "cannot give back %s: %s\n", what, std::strerror(errno));
  std::abort();
}

}  // namespace

UnprivilegedUser::UnprivilegedUser() {
  if (::geteuid() != 0) return;
  const passwd* const nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    unavailable_ = "no user \"nobody\"";
    return;
  }
  const group* const nogroup = ::getgrnam("nogroup");
  const gid_t gid = nogroup != nullptr ? nogroup->gr_gid : nobody->pw_gid;
  const uid_t uid = nobody->pw_uid;

  ::getresgid(&real_gid_, &effective_gid_, &saved_gid_);
  const int count = ::getgroups(0, nullptr);
  groups_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, groups_.data()) < 0) groups_.clear();

  // The saved IDs stay root's: that is what allows the way back.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, saved_gid_) != 0) {
    unavailable_ = std::string("cannot take the group \"nogroup\": ") + std::strerror(errno);
    restore_or_abort(::setgroups(groups_.size(), groups_.data()) == 0, "the groups");
    return;
  }
  if (::setresuid(uid, uid, 0) != 0) {
    unavailable_ = std::string("cannot become \"nobody\": ") + std::strerror(errno);
    restore_or_abort(::setresgid(real_gid_, effective_gid_, saved_gid_) == 0, "the group");
    restore_or_abort(::setgroups(groups_.size(), groups_.data()) == 0, "the groups");
    return;
  }
  dropped_ = true;
}

UnprivilegedUser::~UnprivilegedUser() {
  if (!dropped_) return;
  restore_or_abort(::setresuid(0, 0, 0) == 0, "root");
  restore_or_abort(::setresgid(real_gid_, effective_gid_, saved_gid_) == 0, "the group");
  restore_or_abort(::setgroups(groups_.size(), groups_.data()) == 0, "the groups");
  // A change of user makes the process undumpable; debuggers and core files want it back.
  ::prctl(PR_SET_DUMPABLE, 1);
}

void lock_folder_around(const std::filesystem::path& top, const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  constexpr fs::perms kSearchable = fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read |
                            fs::perms::others_write);
  fs::permissions(file.parent_path(), kSearchable);
  for (fs::path folder = file.parent_path().parent_path();
       folder.native().size() >= top.native().size(); folder = folder.parent_path()) {
    fs::permissions(folder, kSearchable, fs::perm_options::add);
    if (folder == top) break;
  }
}

bool can_add_files(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".can-add-files-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace cuelark::testing
