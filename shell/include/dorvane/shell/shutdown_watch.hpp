#pragma once
// The login manager's word that the system is going down: logind's PrepareForShutdown signal on
// the system bus, sent before the system's service manager ends the programs still running.

#include <functional>
#include <memory>

namespace dorvane::shell {

class ShutdownWatch {
 public:
  virtual ~ShutdownWatch() = default;
};

// Calls `on_change` on the calling thread's event loop with true when the system starts going
// down and false when that was called off, for as long as the returned watch lives. Without a
// system bus it never calls.
std::unique_ptr<ShutdownWatch> watch_shutdown(std::function<void(bool going_down)> on_change);

}  // namespace dorvane::shell
