#pragma once
// "Free up disk space": empties a fixed list of temporary and cache folders named by the
// environment.

#include <cstdint>
#include <optional>
#include <string>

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

// Works through the list; every failure is passed over, so the result is always success.
std::optional<std::string> free_up_space();

// Deletes everything inside the folder, never the folder itself, never through a link.
Freed remove_dir_contents(const std::string& path);

}  // namespace dorvane::cleanup
