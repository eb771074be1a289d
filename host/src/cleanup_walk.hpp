#pragma once
// The descriptor walk behind the disk clean-up (cleanup.hpp): plain POSIX, one folder at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cleanup_in_use.hpp"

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

// Deletes everything inside the folder, never the folder itself, never through a link, and
// never what `in_use` names nor a socket, FIFO or device node; folders left holding something
// stay. The first form reads what is in use from /proc itself.
Freed remove_dir_contents(const std::string& path);
Freed remove_dir_contents(const std::string& path, const InUse& in_use);

// Unlinks the entries directly inside the folder whose names `wanted` accepts, as files: a
// directory of such a name stays, and no subtree is removed. What the walk passes over stays
// here too.
Freed remove_entries_named(const std::string& path,
                           const std::function<bool(std::string_view)>& wanted,
                           const InUse& in_use);

}  // namespace dorvane::cleanup
