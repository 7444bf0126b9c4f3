#pragma once
// File-system tests that need an operator's own rights: the tests run as root in CI, where
// no folder's permissions would stop them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace cuelark::testing {

// For its scope the process is the unprivileged user "nobody" (group "nogroup", no other
// groups) when the tests run as root, and root again at its end, so the kernel checks every
// file access as it does for an operator's account. The whole process changes, every thread
// with it. A run that is not root keeps its user.
//
// An operator reaches the display of the session they are in: a display with access control
// takes the cookie in the X authority file, which root's own copy keeps from other users. So
// for the scope XAUTHORITY names a copy of that file that only "nobody" may read.
class UnprivilegedUser {
 public:
  UnprivilegedUser();
  ~UnprivilegedUser();
  UnprivilegedUser(const UnprivilegedUser&) = delete;
  UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

  // Why the scope could not be taken; the test is then to be skipped.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

  // Why the X authority could not be handed over, for a display test to report when the
  // display then refuses the user.
  const std::optional<std::string>& display_authority_error() const {
    return display_authority_error_;
  }

 private:
  void hand_over_display_authority(uid_t uid, gid_t gid);
  void give_back_display_authority();

  bool dropped_ = false;
  std::filesystem::path authority_dir_;
  std::optional<std::optional<std::string>> old_authority_;
  std::optional<std::string> display_authority_error_;
  gid_t real_gid_ = 0;
  gid_t effective_gid_ = 0;
  gid_t saved_gid_ = 0;
  std::vector<gid_t> groups_;
  std::optional<std::string> unavailable_;
};

// An operator's own file in a folder an administrator keeps: every user may write `file`
// and search the folders from `top` down to it, and nobody but one who overrides
// permissions may add a file to the folder that holds it.
void lock_folder_around(const std::filesystem::path& top, const std::filesystem::path& file);

// Whether the current user can add a file to `folder`, tried for real (a probe file made and
// removed): a user with the right to override permissions can, whatever the folder's mode.
bool can_add_files(const std::filesystem::path& folder);

}  // namespace cuelark::testing
