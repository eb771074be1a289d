// The disk clean-up's list: the folders named by environment variables that "Free up disk
// space" empties. The removing itself is the walk's (cleanup_walk.cpp).

#include "cleanup.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup_in_use.hpp"
#include "cleanup_walk.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::cleanup {
namespace {

// The freedesktop thumbnail cache's folders, one per size and one for the files that could not
// be thumbnailed. The thumbnailers make them again as needed, so their contents are disposable;
// the folders themselves stay.
constexpr std::string_view thumbnail_folders[] = {"thumbnails/normal", "thumbnails/large",
                                                  "thumbnails/x-large", "thumbnails/xx-large",
                                                  "thumbnails/fail"};

bool is_thumbnail_cache(std::string_view name) {
  return name.starts_with("thumbcache_") && core::is_valid_utf8(name);
}

// Only an absolute path names a folder: a relative one ("." or "", say) would name one below
// whatever the working directory happens to be, for a launcher the home folder, so it skips the
// variable's steps. The value is copied at once so that the steps use it as it was read.
std::optional<std::string> read_folder_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string join(const std::string& base, std::string_view sub_path) {
  std::string path = base;
  if (path.back() != '/') path += '/';
  path += sub_path;
  return path;
}

// The user's cache folder by the XDG base directory rules: $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::string> cache_home() {
  if (auto cache = read_folder_variable("XDG_CACHE_HOME")) return cache;
  if (auto home = read_folder_variable("HOME")) return join(*home, ".cache");
  return std::nullopt;
}

}  // namespace

std::vector<Folder> folders_to_clean() {
  std::vector<Folder> folders;
  auto add = [&](std::string path) { folders.push_back({std::move(path)}); };
  if (const auto temp = read_folder_variable("TEMP")) {
    add(*temp);
  }
  if (const auto local = read_folder_variable("LOCALAPPDATA")) {
    add(join(*local, "Microsoft/Windows/INetCache"));
    add(join(*local, "D3DSCache"));
    add(join(*local, "NVIDIA/DXCache"));
    add(join(*local, "Microsoft/Windows/WER"));
    // The thumbnail caches in Explorer's folder go as files; nothing else there is touched.
    folders.push_back({join(*local, "Microsoft/Windows/Explorer"), true});
  }
  if (const auto program_data = read_folder_variable("ProgramData")) {
    add(join(*program_data, "Microsoft/Windows/WER"));
  }
  if (const auto system_root = read_folder_variable("SystemRoot")) {
    add(join(*system_root, "Temp"));
    add(join(*system_root, "Downloaded Program Files"));
  }
  if (const auto cache = cache_home()) {
    for (std::string_view folder : thumbnail_folders) add(join(*cache, folder));
  }
  return folders;
}

// Read before any folder is opened, so that the walk's own descriptors are not among them.
Freed clean(const std::vector<Folder>& folders) { return clean(folders, read_in_use()); }

Freed clean(const std::vector<Folder>& folders, const InUse& in_use) {
  Freed freed;
  for (const Folder& folder : folders) {
    freed += folder.thumbnail_caches_only
                 ? remove_entries_named(folder.path, is_thumbnail_cache, in_use)
                 : remove_dir_contents(folder.path, in_use);
  }
  return freed;
}

Freed free_up_space() { return clean(folders_to_clean()); }

}  // namespace dorvane::cleanup
