// The disk clean-up's list: the folders named by environment variables that "Free up disk
// space" empties. The removing itself is the walk's (cleanup_walk.cpp).

#include "cleanup.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup_walk.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::cleanup {
namespace {

bool is_thumbnail_cache(std::string_view name) {
  return name.starts_with("thumbcache_") && core::is_valid_utf8(name);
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
