#pragma once
// What `--status --json` prints: the scheduler's Status, as the running Dorvane says it or as a
// launch reads it from the kept schedule, in a shape that scripts can rely on. The keys and
// their types are documented in docs/command-line.md; new keys may come, none goes or changes
// its type.

#include <cstdint>
#include <optional>
#include <string>

#include "dorvane/core/scheduler_bus.hpp"

namespace dorvane::core {

// A shutdown the login manager has scheduled: its type ("poweroff", "reboot", ...) and moment.
struct LogindStatus {
  std::string type;
  std::int64_t moment = 0;  // Unix time, in seconds
};

// One JSON object and a newline. `running`: whether a Dorvane served the Status.
std::string status_json(const scheduler_bus::Dict& status, bool running,
                        const std::optional<LogindStatus>& logind);

}  // namespace dorvane::core
