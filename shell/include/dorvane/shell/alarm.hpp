#pragma once
// A one-shot timer at an absolute time on the boot clock (which counts time asleep) or the wall
// clock (which can be set), watched from the event loop. A time that has passed, asleep or by a
// change of the clock, fires at once, on waking or at the change.

#include <cstdint>
#include <functional>
#include <memory>

namespace dorvane::shell {

enum class AlarmClock { boot, wall };

class Alarm {
 public:
  // `fired(true)` when the wall clock was set before the time came: the caller works the time
  // out again. Runs on the event loop of the thread that made it; destroying the alarm stops it,
  // also from inside `fired`. Null, with errno saying why, when the kernel gives no timer.
  static std::unique_ptr<Alarm> start(AlarmClock clock, std::int64_t at_seconds,
                                      std::function<void(bool clock_set)> fired);
  virtual ~Alarm() = default;
};

}  // namespace dorvane::shell
