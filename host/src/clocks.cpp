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

core::schedule::CivilTime SystemClock::local(std::int64_t wall) const {
  tzset();
  const time_t t = static_cast<time_t>(wall);
  tm parts{};
  localtime_r(&t, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::int64_t SystemClock::from_local(const core::schedule::CivilTime& time) const {
  tzset();
  tm parts{};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  parts.tm_isdst = -1;  // whichever the zone has on that day
  return mktime(&parts);
}

}  // namespace dorvane
