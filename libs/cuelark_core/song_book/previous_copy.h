#pragma once
// The Song Book that a rebuild replaces, kept once beside it ("Song Book.xlsx" as
// "Song Book.previous.xlsx"): the rebuild writes only its eight columns, so the operator's own
// columns and cells live on there until the next rebuild replaces the copy.

#include <filesystem>

#include "cuelark/core/result.h"

namespace cuelark::detail {

// Where the copy of `catalog_path` is kept.
std::filesystem::path previous_copy_path(const std::filesystem::path& catalog_path);

class PreviousCopy {
 public:
  // Nothing touches the disk before `hold`.
  PreviousCopy(const std::filesystem::path& catalog_path, std::filesystem::path copy_path);
  ~PreviousCopy();  // removes a held file that never took the copy's place
  PreviousCopy(const PreviousCopy&) = delete;
  PreviousCopy& operator=(const PreviousCopy&) = delete;

  const std::filesystem::path& path() const { return copy_path_; }

  // Before the Song Book is replaced: gives its file a second name, a temporary one beside the
  // copy (a hard link, or a full copy where the file system offers no link).
  Result<void> hold();
  // After: the held file takes the copy's place by one rename, so a failure at any point leaves
  // the copy of the rebuild before whole.
  Result<void> commit();

 private:
  std::filesystem::path book_;         // the file the Song Book's name leads to
  std::filesystem::path copy_path_;    // as the report names it
  std::filesystem::path destination_;  // the file the rename replaces
  std::filesystem::path temp_;
  bool held_ = false;
};

}  // namespace cuelark::detail
