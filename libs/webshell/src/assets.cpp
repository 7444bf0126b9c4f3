/*
 * Finds embedded assets by key, turns their Brotli-compressed bytes back into the original text,
 * compresses data for embedding and picks a MIME type from a key's extension. inflate pairs with
 * deflate_for_embedding: it expects exactly the byte count recorded in the asset's original_size.
 */
#include "webshell/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace webshell {

// A linear scan for the first asset whose key matches exactly, case included; null when none does.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  const auto it =
      std::find_if(assets_.begin(), assets_.end(), [&](const auto& a) { return a.key == key; });
  return it == assets_.end() ? nullptr : &*it;
}

Expected<std::string> inflate(const EmbeddedAsset& asset) {
  // The buffer is sized to the recorded length, so the decoder has no room for more than that.
  std::string out(asset.original_size, '\0');
  std::size_t out_size = out.size();
  // An empty file compresses to a stream that still needs a non-null output buffer.
  std::array<std::uint8_t, 1> spare{};
  auto* dest = out.empty() ? spare.data() : reinterpret_cast<std::uint8_t*>(out.data());
  if (out.empty()) out_size = spare.size();
  const auto result =
      BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &out_size, dest);
  // A short result also counts as damage: with original_size 100, a stream that decodes to 90
  // bytes is refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.original_size) {
    return tl::unexpected("asset " + std::string(asset.key) + " is damaged");
  }
  return out;
}

Expected<std::string> deflate_for_embedding(std::string_view data) {
  // The encoder's worst-case bound lets a single one-shot call fit any input.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 for empty input, yet the stream has bytes
  std::size_t out_size = out.size();
  const bool ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                            &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return tl::unexpected(std::string("brotli compression failed"));
  // Trims the buffer down to the bytes the encoder actually wrote.
  out.resize(out_size);
  return out;
}

std::string_view mime_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},  {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},  {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"}, {".txt", "text/plain"},
      {".wasm", "application/wasm"}};
  // Only a dot after the last slash starts an extension: "/a.d/file" gets octet-stream, "/App.JS"
  // lowercases to ".js" and gets text/javascript, and "/x.tar.gz" is looked up as ".gz".
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace webshell
