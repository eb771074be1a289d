#pragma once
// A shutdown the login manager has scheduled (`shutdown +30` asks it for one): its
// ScheduledShutdown property, and CancelScheduledShutdown.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

struct LogindSchedule {
  std::string type;        // "poweroff", "reboot", "halt", or one of their "dry-" forms
  std::uint64_t usec = 0;  // on the wall clock, in microseconds since the epoch
};

// Nothing without a system bus, a login manager, or a shutdown scheduled. Waits for the answer:
// for a launch that asks and ends, or a worker thread.
std::optional<LogindSchedule> read_logind_schedule();

// Asks on a worker thread, answers on the caller's event loop.
void read_logind_schedule(std::function<void(std::optional<LogindSchedule>)> done);

// Asks on a worker thread, where the system's policy may ask for a password first; `done` gets,
// on the caller's event loop, nothing once it is cancelled (or none was left to cancel), or the
// login manager's reason for not cancelling it.
void cancel_logind_schedule(std::function<void(Status)> done);

}  // namespace dorvane::shell
