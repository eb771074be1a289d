#pragma once
// How often a page whose web process was lost is loaded again. A page that takes its process
// down again at once must not be reloaded for ever while its window covers the screen.

#include <chrono>
#include <deque>

namespace dorvane::core {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `reloads` reloads for the losses within any `period`.
  ReloadBudget(int reloads, Clock::duration period) : reloads_(reloads), period_(period) {}

  // Records a loss at `now` and tells whether the page may be loaded again: not when `reloads`
  // losses already came within the `period` before it. A refused loss still counts, so a page
  // that keeps failing stays refused until it has been quiet for a whole period.
  bool allow(Clock::time_point now);

 private:
  int reloads_;
  Clock::duration period_;
  std::deque<Clock::time_point> losses_;
};

}  // namespace dorvane::core
