#pragma once
// The readings a plan's conditions wait for, taken only while such a plan is armed: a pidfd for
// each process given by its PID, the players as they announce themselves, and a timer for what
// must be looked at (processes by name, the idle time, the counters of the quiet rule).

#include <functional>
#include <memory>

#include "dorvane/core/conditions.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

class ConditionsWatch {
 public:
  // `changed` after each reading that may change what holds; `no_idle_source` once, when the
  // desktop cannot tell the idle time that `--when-idle` needs. Both on the event loop; the
  // watch may be destroyed from inside either.
  ConditionsWatch(shell::App& app, core::conditions::Conditions conditions,
                  std::function<void()> changed, std::function<void()> no_idle_source);
  ~ConditionsWatch();
  ConditionsWatch(const ConditionsWatch&) = delete;
  ConditionsWatch& operator=(const ConditionsWatch&) = delete;

  const core::conditions::Readings& readings() const;

  // Shared with the callbacks of the readers, which outlive the watch only to find it gone.
  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

// Processes by name are looked for this many timer rounds apart: a walk over /proc costs some
// milliseconds on a busy machine, and a job's end needs no quicker answer than this.
inline constexpr int name_scan_every = 5;

}  // namespace dorvane
