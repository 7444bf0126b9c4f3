/*
 * Checks the embedded page assets and the helpers that read them. Each entry from sample_assets()
 * holds a compressed copy of a file in SAMPLE_PAGE_DIR, keyed by its path with a leading "/".
 * inflate must restore the exact bytes, or report the asset as damaged when the stream is cut
 * short or its stated original size disagrees. deflate_for_embedding produces streams of the same
 * kind, and mime_type_for picks a type from the key's extension.
 */
#include "webshell/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cuelark/testing/temp_dir.h"
#include "sample_assets.h"

namespace {

using cuelark::testing::read_file;

TEST(EmbeddedAssets, EveryFileOfThePageFolderInflatesToItsBytes) {
  const std::filesystem::path dir = SAMPLE_PAGE_DIR;
  std::vector<std::string> keys;
  // all() lists the entries in the key order asserted below.
  for (const auto& asset : sample_assets().all()) {
    SCOPED_TRACE(std::string(asset.key));
    keys.emplace_back(asset.key);
    // The key's leading "/" is dropped so it joins onto the folder as a relative path.
    const auto original = read_file(dir / std::string(asset.key.substr(1)));
    const auto inflated = webshell::inflate(asset);
    ASSERT_TRUE(inflated) << inflated.error();
    EXPECT_EQ(*inflated, original);
    // Stored compressed, not as the file's own bytes.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(asset.compressed), asset.compressed_size),
              original);
  }
  // The list includes an empty file in a subfolder, which must also round-trip.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/main.js", "/sub/empty.txt"}));
  ASSERT_NE(sample_assets().find("/index.html"), nullptr);
  EXPECT_LT(sample_assets().find("/index.html")->compressed_size,
            sample_assets().find("/index.html")->original_size);
  EXPECT_EQ(sample_assets().find("/missing.js"), nullptr);
  // Lookup is exact: without the leading "/", the key is not found.
  EXPECT_EQ(sample_assets().find("index.html"), nullptr);
}

TEST(EmbeddedAssets, DamagedBytesAreAnErrorNotAPage) {
  const auto packed = webshell::deflate_for_embedding("<html>hello hello hello</html>");
  ASSERT_TRUE(packed);
  std::string damaged = *packed;
  // Keeping only the first half of the stream makes it end early.
  damaged.resize(damaged.size() / 2);
  const webshell::EmbeddedAsset truncated{
      "/index.html", reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(), 30};
  const auto inflated = webshell::inflate(truncated);
  ASSERT_FALSE(inflated);
  EXPECT_EQ(inflated.error(), "asset /index.html is damaged");

  // A size that disagrees with the stream is damage too.
  const webshell::EmbeddedAsset wrong_size{
      "/index.html", reinterpret_cast<const unsigned char*>(packed->data()), packed->size(), 99};
  EXPECT_FALSE(webshell::inflate(wrong_size));
}

TEST(EmbeddedAssets, MimeTypesFollowTheExtension) {
  struct Case {
    const char* key;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/lib/x.mjs", "text/javascript"},
      {"/style.css", "text/css"},
      {"/data.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.PNG", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/font.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(webshell::mime_type_for(c.key), c.mime);
  }
}

}  // namespace
