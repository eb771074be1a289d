#include "dorvane/core/reload_budget.hpp"

namespace dorvane::core {

bool ReloadBudget::allow(Clock::time_point now) {
  while (!losses_.empty() && now - losses_.front() >= period_) losses_.pop_front();
  const bool allowed = static_cast<int>(losses_.size()) < reloads_;
  losses_.push_back(now);
  // The latest `reloads_` losses are all the next decision needs.
  if (static_cast<int>(losses_.size()) > reloads_) losses_.pop_front();
  return allowed;
}

}  // namespace dorvane::core
