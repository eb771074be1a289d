#include "dorvane/core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "dorvane/core/utf8.hpp"

namespace dorvane::core {

const Asset* AssetTable::find(std::string_view key) const {
  // Four entries: a scan is as fast as any index and needs no build-time ordering.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [key](const Asset& asset) { return asset.key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

std::optional<std::string> AssetTable::read(std::string_view key) const {
  const Asset* asset = find(key);
  if (asset == nullptr) return std::nullopt;
  return brotli_decompress(asset->compressed);
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::string out(std::max<std::size_t>(stream.size() * 4, 4096), '\0');
  std::size_t produced = 0;
  for (;;) {
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    std::size_t available_out = out.size() - produced;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the input was not one stream.
        if (available_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      default:
        // An error, or a stream that ends before its last meta-block.
        return std::nullopt;
    }
  }
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string asset_not_found(std::string_view path) {
  return "asset not found: " + std::string(path);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return to_valid_utf8(bytes);
}

AssetResponse resolve_request(const AssetTable& table, std::string_view uri,
                              std::string_view origin) {
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  // Only a whole origin is removed; any other text is left to fail the lookup as a path.
  if (rest.starts_with(origin) && (rest.size() == origin.size() || rest[origin.size()] == '/'))
    rest.remove_prefix(origin.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);

  std::string path = percent_decode(rest);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::array<std::string, 4> candidates = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    if (const Asset* asset = table.find(key)) {
      if (std::optional<std::string> body = brotli_decompress(asset->compressed))
        return {200, std::string(asset->content_type), std::move(*body)};
      break;  // A corrupt entry is as good as a missing one.
    }
  }
  return {500, "text/plain", asset_not_found(path)};
}

}  // namespace dorvane::core
