#pragma once
// The user's settings file, in GLib's key-file format ("[Group]" lines over "key=value" lines),
// and the small files the program reads as it starts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

// $XDG_CONFIG_HOME, or its default.
std::string user_config_folder();
// $XDG_STATE_HOME where it is an absolute path, or its default ~/.local/state. Read afresh at
// each call, so that a change of the environment is followed.
std::string user_state_folder();

// A small file read without ever blocking: a FIFO or a device at its place would hold up whoever
// opened it for good, so only a regular file of at most `limit` bytes is read. Nothing when there
// is no file; an error naming why for one that cannot be read, is no regular file or is larger.
// With `follow_links` false a symbolic link at the place is refused too.
Result<std::optional<std::string>> read_small_file(const std::string& path, std::size_t limit,
                                                   bool follow_links);

// The largest settings file read.
inline constexpr std::size_t settings_file_limit = 64 * 1024;

// The value as written; nothing when the file, the group or the key is not there, or the file is
// not a key file; an error when the file is there and cannot be read (see read_small_file).
Result<std::optional<std::string>> read_setting(const std::string& file, const char* group,
                                                const char* key);
// Writes a small file whole (beside it, then renamed over it), making its folder where missing.
Status write_small_file(const std::string& path, std::string_view text);

// Sets the key in the file, keeping its other groups, keys and comments, and makes the file and
// its folder where they are missing; the file is replaced whole, never half written.
Status write_setting(const std::string& file, const char* group, const char* key,
                     const std::string& value);
// The same from the file's text.
std::optional<std::string> read_setting_from(std::string_view text, const char* group,
                                             const char* key);

}  // namespace dorvane::shell
