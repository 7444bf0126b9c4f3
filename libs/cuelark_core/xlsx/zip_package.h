#pragma once
// The one file that knows libzip: a read-only package whose parts are read whole, each
// bounded by kMaxPartBytes however large its header claims it is.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cuelark/base/expected.h"
#include "cuelark/core/xlsx/reader_limits.h"

namespace cuelark::xlsx::detail {

class ZipPackage {
 public:
  static base::Expected<ZipPackage> open_file(const std::filesystem::path& path);
  static base::Expected<ZipPackage> open_bytes(std::string bytes);

  ZipPackage(ZipPackage&&) noexcept;
  ZipPackage& operator=(ZipPackage&&) noexcept;
  ~ZipPackage();

  // The part's bytes; nothing when the package has no such part (names match in any case,
  // as parts of a package do).
  base::Expected<std::optional<std::string>> read_optional(std::string_view name) const;
  // The same, a missing part being an error.
  base::Expected<std::string> read(std::string_view name) const;

  // Hands the part's inflated bytes to `take` a block at a time, as they are inflated, held to
  // the same limit as a whole read; false when the package has no such part.
  base::Expected<bool> read_in_blocks(std::string_view name,
                                      const std::function<void(std::string_view)>& take) const;

  // The names of all parts, in the order the package stores them.
  base::Expected<std::vector<std::string>> part_names() const;
  // Reads the part through to its end whatever its size, so that a damaged stream or a wrong
  // checksum shows, and keeps only its first and last `count` bytes.
  struct PartEnds {
    std::string head;
    std::string tail;
  };
  base::Expected<PartEnds> read_ends(std::string_view name, std::size_t count) const;

 private:
  struct Archive;
  explicit ZipPackage(std::unique_ptr<Archive> archive);
  // The part's place in the package, found whatever the case of its name.
  std::optional<std::uint64_t> locate(const std::string& part) const;
  // Opens the part at `index` and hands its inflated bytes to `take` piece by piece; `take`
  // returns false to stop with the part named too big.
  template <class Take>
  base::Expected<void> stream(std::uint64_t index, const std::string& part, Take&& take) const;
  std::unique_ptr<Archive> archive_;
};

}  // namespace cuelark::xlsx::detail
