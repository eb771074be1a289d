#pragma once
// The user's settings file, in GLib's key-file format ("[Group]" lines over "key=value" lines).

#include <optional>
#include <string>

namespace dorvane::shell {

// $XDG_CONFIG_HOME, or its default.
std::string user_config_folder();

// The value as written; nothing when the file, the group or the key is not there, or the file is
// not a key file.
std::optional<std::string> read_setting(const std::string& file, const char* group,
                                        const char* key);

}  // namespace dorvane::shell
