#pragma once
// "Free up disk space": empties a fixed list of temporary and cache folders named by the
// environment.

#include <cstdint>
#include <string>
#include <vector>

namespace dorvane::cleanup {

// What a clean-up removed: the space its regular files took on disk, and how many entries of any
// kind went.
struct Freed {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;

  Freed& operator+=(const Freed& other) {
    bytes += other.bytes;
    entries += other.entries;
    return *this;
  }
  bool operator==(const Freed&) const = default;
};

// One folder of the list, and what goes from it.
struct Folder {
  std::string path;
  bool thumbnail_caches_only = false;  // Only files named "thumbcache_*" go, as files.
};

// The list, from the environment as it is now. The environment is read here and nowhere else, so
// that the cleaning can run on another thread.
std::vector<Folder> folders_to_clean();

class InUse;

// Cleans each folder in turn, passing over what running programs use (read from /proc once,
// before the first folder, or as given). Every failure is passed over.
Freed clean(const std::vector<Folder>& folders);
Freed clean(const std::vector<Folder>& folders, const InUse& in_use);

// Both at once.
Freed free_up_space();

// Deletes everything inside the folder, never the folder itself, never through a link, and
// never what `in_use` names nor a socket, FIFO or device node; folders left holding something
// stay. The first form reads what is in use from /proc itself.
Freed remove_dir_contents(const std::string& path);
Freed remove_dir_contents(const std::string& path, const InUse& in_use);

}  // namespace dorvane::cleanup
