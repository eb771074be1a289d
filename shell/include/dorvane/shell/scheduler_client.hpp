#pragma once
// A launch's side of the scheduler's interface: it asks the running Dorvane over the session
// bus and ends, rather than becoming the tray program itself. Every call waits for its answer.

#include <memory>
#include <string>

#include "dorvane/core/scheduler_bus.hpp"
#include "dorvane/shell/result.hpp"
#include "dorvane/shell/unique_fd.hpp"

namespace dorvane::shell {

class SchedulerClient {
 public:
  // Connects to the session bus.
  static Result<std::unique_ptr<SchedulerClient>> connect();
  virtual ~SchedulerClient() = default;

  // Whether a Dorvane serves the interface now.
  virtual bool running() = 0;
  // Whether the bus can start one for a call, from an installed service file.
  virtual bool activatable() = 0;
  // Starts `program --background` on its own, out of this launch's session and with its
  // output to /dev/null, and waits up to `timeout_ms` for it to serve the interface.
  virtual Status start_detached(const std::string& program, int timeout_ms) = 0;

  // The calls. Each lets the bus start Dorvane by activation when none runs; `status` never
  // does, and answers nothing but the error when none runs.
  virtual Result<core::scheduler_bus::Dict> status() = 0;
  virtual Status schedule(const core::scheduler_bus::Dict& plan) = 0;
  virtual Status cancel() = 0;
  virtual Result<UniqueFd> hold(const std::string& who, const std::string& why) = 0;
  // Whether the last call that failed was refused for what it was given (a bad plan), rather
  // than for want of an answer or a Dorvane that could not do it.
  virtual bool refused_as_given() const = 0;
};

}  // namespace dorvane::shell
