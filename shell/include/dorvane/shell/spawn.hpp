#pragma once
// Starting a program that the host lets go of at once.

#include <string>
#include <vector>

#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

// Looks argv[0] up on PATH and starts it with the host's environment (less the WebKit choices
// the program made for itself, see webkit_environment.hpp), working directory and
// standard streams; no shell is involved. Finished children are reaped by the event loop, so
// none is left behind as a zombie. Returns the system's description of a failure to start.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace dorvane::shell
