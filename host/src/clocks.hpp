#pragma once
// The machine's clocks as the schedule sees them.

#include "dorvane/core/schedule.hpp"

namespace dorvane {

class SystemClock final : public core::schedule::Clock {
 public:
  std::int64_t wall() const override;
  std::int64_t boot() const override;
  std::string boot_id() const override;
  // In the time zone in force at the moment of asking: it is read again each time.
  std::int64_t utc_offset(std::int64_t wall) const override;
};

}  // namespace dorvane
