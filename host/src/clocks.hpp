#pragma once
// The machine's clocks as the schedule sees them.

#include "dorvane/core/schedule.hpp"

namespace dorvane {

class SystemClock final : public core::schedule::Clock {
 public:
  std::int64_t wall() const override;
  std::int64_t boot() const override;
  std::string boot_id() const override;
  // In the time zone of the moment: it is read again each time.
  core::schedule::CivilTime local(std::int64_t wall) const override;
  std::int64_t from_local(const core::schedule::CivilTime& time) const override;
};

}  // namespace dorvane
