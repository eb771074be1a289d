#pragma once
// "Free up disk space": empties a fixed list of temporary and cache folders named by the
// environment.

#include <optional>
#include <string>

namespace dorvane::cleanup {

// Works through the list; every failure is passed over, so the result is always success.
std::optional<std::string> free_up_space();

// Deletes everything inside the folder, never the folder itself, never through a link.
void remove_dir_contents(const std::string& path);

}  // namespace dorvane::cleanup
