#pragma once
// What a later launch sends the running process: its command line and working directory, as
// the parameters "(as argv, s cwd)" of the hand-off call.

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::shell {

struct HandOff {
  std::vector<std::string> argv;
  std::string cwd;
  bool operator==(const HandOff&) const = default;
};

// The arguments of a command line as /proc/<pid>/cmdline keeps it, each ended by a NUL; a last
// argument without its NUL still counts.
std::vector<std::string> split_command_line(std::string_view raw);

// A new floating "(ass)". D-Bus strings must be UTF-8: an argument that is not is sent with its
// invalid bytes replaced, and a folder whose name is not is sent as "".
GVariant* hand_off_parameters(const std::vector<std::string>& argv, std::string_view cwd);

// The call's arguments and folder; nothing if the parameters are not "(ass)".
std::optional<HandOff> read_hand_off(GVariant* parameters);

}  // namespace dorvane::shell
