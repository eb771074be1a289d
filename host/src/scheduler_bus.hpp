#pragma once
// The scheduler's interface for other programs on the session bus, wired to the scheduler:
// Schedule, Cancel, Hold and the Status property. Registered as shared host state; used on the
// event-loop thread only.

#include <memory>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/scheduler_service.hpp"

namespace dorvane {

struct SchedulerBus {
  std::unique_ptr<shell::SchedulerService> service;
};

// Claims the name and serves; a failure is said on the error output, and the program goes on
// without the interface.
void serve_scheduler_bus(shell::App& app);
// The scheduler changed: the holds it let go are ended, and the bus is told of the new Status.
void scheduler_bus_changed(shell::App& app);

}  // namespace dorvane
