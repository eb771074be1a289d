// The disk clean-up's list: the folders named by environment variables that "Free up disk
// space" empties. The removing itself is the walk's (cleanup_walk.cpp).

#include "cleanup.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup_walk.hpp"

namespace dorvane::cleanup {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // Allowed range of the second byte.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    }
    p += len;
  }
  return true;
}

bool is_thumbnail_cache(std::string_view name) {
  constexpr std::string_view kPrefix = "thumbcache_";
  return name.size() >= kPrefix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
         is_valid_utf8(name);
}

// A value of "" names no folder and skips the variable's steps; it is copied at once so that the
// steps use the value as it was read.
std::optional<std::string> read_folder_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

std::string join(const std::string& base, std::string_view sub_path) {
  std::string path = base;
  if (path.back() != '/') path += '/';
  path += sub_path;
  return path;
}

}  // namespace

std::optional<std::string> free_up_space() {
  if (const auto temp = read_folder_variable("TEMP")) {
    remove_dir_contents(*temp);
  }
  if (const auto local = read_folder_variable("LOCALAPPDATA")) {
    remove_dir_contents(join(*local, "Microsoft/Windows/INetCache"));
    remove_dir_contents(join(*local, "D3DSCache"));
    remove_dir_contents(join(*local, "NVIDIA/DXCache"));
    remove_dir_contents(join(*local, "Microsoft/Windows/WER"));
    // The thumbnail caches in Explorer's folder go as files; nothing else there is touched.
    remove_entries_named(join(*local, "Microsoft/Windows/Explorer"), is_thumbnail_cache);
  }
  if (const auto program_data = read_folder_variable("ProgramData")) {
    remove_dir_contents(join(*program_data, "Microsoft/Windows/WER"));
  }
  if (const auto system_root = read_folder_variable("SystemRoot")) {
    remove_dir_contents(join(*system_root, "Temp"));
    remove_dir_contents(join(*system_root, "Downloaded Program Files"));
  }
  return std::nullopt;
}

}  // namespace dorvane::cleanup
