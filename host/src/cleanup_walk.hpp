#pragma once
// The descriptor walk behind the disk clean-up; remove_dir_contents (cleanup.hpp) is its other
// entry.

#include <functional>
#include <string>
#include <string_view>

#include "cleanup.hpp"

namespace dorvane::cleanup {

// Unlinks the entries directly inside the folder whose names `wanted` accepts, as files whatever
// their kind: a directory of such a name fails to unlink and stays, and no subtree is removed.
Freed remove_entries_named(const std::string& path,
                           const std::function<bool(std::string_view)>& wanted);

}  // namespace dorvane::cleanup
