#pragma once
// The page files carried in the program and the resolution of a page request to one of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorvane::core {

// One page file: its key ("/overlay.html"), its bytes as one Brotli stream, and the content
// type it is served with.
struct Asset {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  std::string_view content_type;
};

// The immutable table the build generates from the page folder.
class AssetTable {
 public:
  constexpr explicit AssetTable(std::span<const Asset> entries) : entries_(entries) {}

  // Exact, case-sensitive match of the key.
  const Asset* find(std::string_view key) const;
  // The file's plain bytes, decompressed anew on every call; nothing if the key is missing or
  // the stored stream is corrupt.
  std::optional<std::string> read(std::string_view key) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

// Decodes one complete Brotli stream; nothing if it is not one.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

struct AssetResponse {
  int status;
  std::string content_type;
  std::string body;
};

// Percent-decodes as UTF-8; an invalid sequence becomes U+FFFD.
std::string percent_decode(std::string_view text);

// Turns a request URI under `origin` (for example "dorvane://localhost") into an answer from
// the table: 200 with the file's plain bytes, or 500 "asset not found: <path>".
AssetResponse resolve_request(const AssetTable& table, std::string_view uri,
                              std::string_view origin);

}  // namespace dorvane::core
