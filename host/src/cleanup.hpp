#pragma once
// "Free up disk space": empties a fixed list of temporary and cache folders named by the
// environment.

#include <string>
#include <vector>

#include "cleanup_walk.hpp"

namespace dorvane::cleanup {

// One folder of the list, and what goes from it.
struct Folder {
  std::string path;
  bool thumbnail_caches_only = false;  // Only files named "thumbcache_*" go, as files.
};

// The list, from the environment as it is now. The environment is read here and nowhere else, so
// that the cleaning can run on another thread.
std::vector<Folder> folders_to_clean();

// Cleans each folder in turn, passing over what running programs use (read from /proc once,
// before the first folder, or as given). Every failure is passed over.
Freed clean(const std::vector<Folder>& folders);
Freed clean(const std::vector<Folder>& folders, const InUse& in_use);

// Both at once.
Freed free_up_space();

}  // namespace dorvane::cleanup
