#pragma once
// The descriptor walk behind the disk clean-up; remove_dir_contents (cleanup.hpp) is its other
// entry.

#include <functional>
#include <string>
#include <string_view>

#include "cleanup.hpp"
#include "cleanup_in_use.hpp"

namespace dorvane::cleanup {

// Unlinks the entries directly inside the folder whose names `wanted` accepts, as files: a
// directory of such a name stays, and no subtree is removed. What the walk passes over stays
// here too.
Freed remove_entries_named(const std::string& path,
                           const std::function<bool(std::string_view)>& wanted,
                           const InUse& in_use);

}  // namespace dorvane::cleanup
