#pragma once
// PackageKit's offline updates on the system bus: set the prepared updates to be installed as
// the computer next starts, or take that back.

#include <functional>
#include <string>

#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

// `Trigger(action)` ("power-off" or "reboot": what the computer does once they are in), or
// with an empty action `Cancel()`. Asked on a worker thread; `done` runs on the caller's event
// loop with PackageKit's error, if any.
void set_offline_update(std::string action, std::function<void(Status)> done);
// The same, waiting for the answer at most `timeout_ms`: for a program that is about to end.
Status set_offline_update_now(const std::string& action, int timeout_ms);

}  // namespace dorvane::shell
