// A whole page request, any bytes as the address, against the real page files and a table with
// a fallback page, a folder index and a corrupt entry. The answer is 200 with exactly the plain
// bytes of one readable entry, or 500 with "asset not found: " and the requested path.

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check.hpp"
#include "dorvane/core/assets.hpp"
#include "generated.hpp"

namespace {

using dorvane::core::Asset;
using dorvane::core::AssetTable;
using dorvane::fuzz::check;

constexpr std::string_view origin = "dorvane://localhost";
constexpr std::string_view not_found = "asset not found: ";

std::vector<std::uint8_t> compress(std::string_view plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

struct Table {
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<Asset> assets;
  // The plain bytes and content type of every entry that can be read.
  std::vector<std::pair<std::string, std::string>> readable;
};

Table made_up_table() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"/index.html", "<p>home</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/caf\xC3\xA9.css", "p { color: red }"},
      {"/a b.js", "let x;"},
  };
  Table table;
  for (const auto& [key, plain] : files) table.streams.push_back(compress(plain));
  table.streams.push_back({0xFF, 0xFF, 0xFF, 0xFF});  // not a Brotli stream
  for (std::size_t i = 0; i < files.size(); ++i) {
    table.assets.push_back({files[i].first, table.streams[i], "text/plain"});
    table.readable.push_back({files[i].second, "text/plain"});
  }
  table.assets.push_back({"/broken.html", table.streams.back(), "text/html"});
  return table;
}

Table real_table() {
  Table table;
  for (const Asset& asset : dorvane::generated::page_files.entries()) {
    auto plain = dorvane::core::brotli_decompress(asset.compressed);
    check(plain.has_value(), "a generated page file cannot be read");
    table.readable.push_back({std::move(*plain), std::string(asset.content_type)});
  }
  return table;
}

// The path the 500 answer names, worked out plainly for printable ASCII without escapes.
std::string plain_path(std::string_view uri) {
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  if (rest.starts_with(origin) && (rest.size() == origin.size() || rest[origin.size()] == '/'))
    rest.remove_prefix(origin.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return rest.empty() ? "index.html" : std::string(rest);
}

bool plain_ascii(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E || c == '%') return false;
  return true;
}

void check_answer(const AssetTable& table, const Table& files, std::string_view uri) {
  const auto response = dorvane::core::resolve_request(table, uri, origin);
  if (response.status == 200) {
    bool found = false;
    for (const auto& [plain, type] : files.readable)
      found = found || (response.body == plain && response.content_type == type);
    check(found, "a 200 answer is not byte for byte one readable entry");
    return;
  }
  check(response.status == 500, "the status is neither 200 nor 500");
  check(response.content_type == "text/plain", "a 500 answer is not plain text");
  check(response.body.starts_with(not_found), "a 500 answer lacks \"asset not found: \"");
  const std::string_view path = std::string_view(response.body).substr(not_found.size());
  check(dorvane::fuzz::is_utf8(path), "the path in a 500 answer is not UTF-8");
  if (plain_ascii(uri)) check(path == plain_path(uri), "a 500 answer names another path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table made_up = made_up_table();
  static const Table real = real_table();
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  check_answer(AssetTable(made_up.assets), made_up, uri);
  check_answer(dorvane::generated::page_files, real, uri);
  return 0;
}
