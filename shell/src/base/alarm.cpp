#include "dorvane/shell/alarm.hpp"

#include <errno.h>
#include <glib-unix.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "dorvane/shell/unique_fd.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

class TimerFdAlarm final : public Alarm {
 public:
  TimerFdAlarm(UniqueFd fd, std::function<void(bool)> fired)
      : fd_(std::move(fd)),
        source_(g_unix_fd_add(fd_.get(), G_IO_IN, &TimerFdAlarm::on_ready, this)),
        fired_(std::move(fired)) {}

 private:
  static gboolean on_ready(gint, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<TimerFdAlarm*>(self_ptr);
    std::uint64_t expirations = 0;
    const auto got = read(self->fd_.get(), &expirations, sizeof expirations);
    if (got < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
    const bool clock_set = got < 0 && errno == ECANCELED;
    // One shot: the source goes now, and the callback may destroy the alarm.
    self->source_.fired();
    auto fired = std::move(self->fired_);
    fired(clock_set);
    return G_SOURCE_REMOVE;
  }

  // In this order, so that the source watching the descriptor goes before the descriptor does.
  UniqueFd fd_;
  SourceId source_;
  std::function<void(bool)> fired_;
};

}  // namespace

std::unique_ptr<Alarm> Alarm::start(AlarmClock clock, std::int64_t at_seconds,
                                    std::function<void(bool clock_set)> fired) {
  UniqueFd fd(timerfd_create(clock == AlarmClock::boot ? CLOCK_BOOTTIME : CLOCK_REALTIME,
                             TFD_NONBLOCK | TFD_CLOEXEC));
  if (!fd) return nullptr;
  itimerspec spec{};
  // Zero would disarm the timer; a time long past fires at once as well.
  spec.it_value.tv_sec = at_seconds > 0 ? at_seconds : 1;
  int flags = TFD_TIMER_ABSTIME;
  // The wall clock's time is worked out from the local clock, which a change of the clock or
  // the time zone moves: the caller is told, and sets a new one.
  if (clock == AlarmClock::wall) flags |= TFD_TIMER_CANCEL_ON_SET;
  if (timerfd_settime(fd.get(), flags, &spec, nullptr) != 0) {
    const int error = errno;
    fd.reset();
    errno = error;
    return nullptr;
  }
  return std::make_unique<TimerFdAlarm>(std::move(fd), std::move(fired));
}

}  // namespace dorvane::shell
