#pragma once
// Starting a program: one the host lets go of at once, and one whose end it hears about.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

// Looks argv[0] up on PATH and starts it with the host's environment (less the WebKit choices
// the program made for itself, see webkit_environment.hpp), working directory and
// standard streams; no shell is involved. Finished children are reaped by the event loop, so
// none is left behind as a zombie. Returns the system's description of a failure to start.
Status spawn_detached(const std::vector<std::string>& argv);

// How a watched program ended.
struct ProgramEnd {
  bool exited = true;  // false when a signal ended it
  int code = 0;        // the exit status, or the number of the signal
  std::string error_output;
};

// A program started by spawn_watched, which can be told to end.
class WatchedProgram {
 public:
  WatchedProgram() = default;
  // Sends it SIGTERM, unless it has ended already; its end is still reported.
  void end() const;

 private:
  friend Result<WatchedProgram> spawn_watched(const std::vector<std::string>&,
                                              std::function<void(const ProgramEnd&)>);
  std::weak_ptr<void> watch_;
};

// Starts a program as spawn_detached does, except that its standard error comes through a pipe
// that the event loop reads without blocking, and that it gets SIGTERM when the host ends,
// however the host ends. Once the program has ended and the pipe is closed,
// what it wrote there is copied to the host's own standard error and `on_end` runs, on the main
// context that was the caller's thread default (the global default for a thread without one).
// Returns the system's description of a failure to start; `on_end` is then never called.
Result<WatchedProgram> spawn_watched(const std::vector<std::string>& argv,
                                     std::function<void(const ProgramEnd&)> on_end);

}  // namespace dorvane::shell
