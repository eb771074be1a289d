#pragma once
// The scheduler's interface on the session bus (com.halvik.dorvane_pc.Scheduler1), served on the
// event loop: the calls of programs of the same user are given to the handlers, others are
// refused. The holds' descriptors are made and watched here; what they mean is the host's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dorvane/core/scheduler_bus.hpp"
#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

struct SchedulerHandlers {
  // The plan as given; nothing when it is taken, else the error's message for the caller.
  std::function<std::optional<std::string>(const core::scheduler_bus::Dict&)> schedule;
  std::function<void()> cancel;
  // A hold taken, and the same id once its descriptor is closed or its holder left the bus.
  std::function<void(std::uint64_t id, core::scheduler_bus::Hold)> hold_taken;
  std::function<void(std::uint64_t id)> hold_released;
  std::function<core::scheduler_bus::Dict()> status;
};

class SchedulerService {
 public:
  // Claims the name and serves the object, on the event loop's thread; a failure is said.
  static Result<std::unique_ptr<SchedulerService>> start(SchedulerHandlers handlers);
  virtual ~SchedulerService() = default;
  // Tells the bus that the Status property changed.
  virtual void status_changed() = 0;
  // Ends, from this side, every hold that `kept` does not keep (after a cancel): their holders
  // see their descriptors' other ends close. hold_released is not called for them.
  virtual void keep_holds(const std::function<bool(std::uint64_t id)>& kept) = 0;
};

}  // namespace dorvane::shell
