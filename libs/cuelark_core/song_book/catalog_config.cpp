/*
 * Loads and saves the catalog configuration as strict JSON through one field table, `kFields`,
 * which serves both directions. `load` reads the file as UTF-8 and parses it over a default record
 * whose `id_prefix` is already set, so an optional field that is absent keeps its default. `save`
 * creates the parent folder, serializes with indentation and replaces the file. `expand_path`
 * turns a leading tilde into the home folder.
 */
#include "cuelark/core/song_book/catalog_config.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "cuelark/base/env.h"
#include "cuelark/base/files.h"
#include "cuelark/base/strict_json.h"
#include "cuelark/base/text.h"
#include "parent_folder.h"

namespace cuelark {
namespace {

using base::JsonFieldSpec;

// "logicx_dirs" is the older name of the folder list: still read, never written.
constexpr std::array<JsonFieldSpec<CatalogConfig>, 6> kFields{{
    {.name = "audio_dirs", .member = &CatalogConfig::audio_dirs, .alias = "logicx_dirs"},
    {.name = "catalog_file", .member = &CatalogConfig::catalog_file, .required = true},
    {.name = "show_file", .member = &CatalogConfig::show_file, .required = true},
    {.name = "id_prefix", .member = &CatalogConfig::id_prefix},
    {.name = "id_digits", .member = &CatalogConfig::id_digits},
    {.name = "dedupe_by_title", .member = &CatalogConfig::dedupe_by_title},
}};
constexpr base::JsonRecordSpec<CatalogConfig> kRecord{.name = "CatalogConfig", .fields = kFields};

}  // namespace

Result<CatalogConfig> CatalogConfig::load(const std::filesystem::path& path) {
  const auto text = base::read_utf8_file(path);
  if (!text) {
    return fail(CoreError::io(
        fmt::format("Cannot read config {}: {}", base::path_text(path), text.error())));
  }
  // Fields absent from the JSON keep these values; only `catalog_file` and `show_file` must
  // appear.
  CatalogConfig defaults;
  defaults.id_prefix = default_id_prefix();
  auto config = base::read_strict_json(*text, kRecord, std::move(defaults));
  if (!config) return fail(CoreError::internal("Invalid config JSON: " + config.error()));
  return std::move(*config);
}

Result<void> CatalogConfig::save(const std::filesystem::path& path) const {
  if (auto folder = detail::create_parent_folder(path); !folder) return folder;
  const auto text = base::write_indented_json(kRecord, *this);
  if (!text) return fail(CoreError::internal("Cannot serialize config: " + text.error()));
  // Written beside the old file and renamed over it, so a failed write keeps the old one;
  // in place where the folder takes no new file.
  const auto written = base::replace_file(path, *text);
  if (!written) {
    return fail(CoreError::io(
        fmt::format("Cannot write config {}: {}", base::path_text(path), written.error())));
  }
  return {};
}

std::string default_id_prefix() {
  return "T";
}

std::filesystem::path home_scripts_folder() {
  return std::filesystem::path(home_folder()) / "Desktop/cuelark-en/scripts";
}

std::filesystem::path expand_path(std::string_view configured) {
  const std::string_view trimmed = base::trim_white_space(configured);
  // Only a bare "~" or a "~/" prefix is expanded. "~name" and every other text comes back trimmed
  // and otherwise unchanged.
  if (trimmed != "~" && !trimmed.starts_with("~/")) return std::filesystem::path(trimmed);

  std::string_view rest = trimmed.substr(1);
  // Drops every slash or backslash after the tilde, so "~//a" leaves "a". "~/" leaves nothing,
  // since npos is clamped to the size.
  rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  std::string home = home_folder();
  // With no home folder known, "~/a" becomes the relative path "a".
  if (home.empty()) return std::filesystem::path(rest);
  if (!base::ends_with(home, "/")) home += '/';
  return std::filesystem::path(home + std::string(rest));
}

}  // namespace cuelark
