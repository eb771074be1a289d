#include "clocks.hpp"

#include <time.h>

#include <fstream>

namespace dorvane {
namespace {

std::int64_t seconds_on(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec;
}

}  // namespace

std::int64_t SystemClock::wall() const { return seconds_on(CLOCK_REALTIME); }

std::int64_t SystemClock::boot() const { return seconds_on(CLOCK_BOOTTIME); }

std::string SystemClock::boot_id() const {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

std::int64_t SystemClock::utc_offset(std::int64_t wall) const {
  // localtime_r does not look at TZ or /etc/localtime again by itself: a change of either while
  // a schedule waits is followed only because the zone is read afresh here.
  tzset();
  const auto t = static_cast<time_t>(wall);
  tm parts{};
  if (!localtime_r(&t, &parts)) return 0;
  return parts.tm_gmtoff;
}

}  // namespace dorvane
