#pragma once
// How long since the last keyboard or pointer input, from whichever part of the desktop can
// tell: GNOME's compositor (Mutter's IdleMonitor), the session's screen saver service
// (org.freedesktop.ScreenSaver: KDE and others), or the X server (MIT-SCREEN-SAVER). A Wayland
// session with neither service cannot tell.

#include <chrono>
#include <functional>
#include <optional>

namespace dorvane::shell {

enum class IdleSource { none, mutter, screen_saver, x11 };

struct IdleReading {
  IdleSource source = IdleSource::none;
  std::optional<std::chrono::milliseconds> idle;  // unset with `none`
};

// Asks on a worker thread and answers on the caller's event loop; the first source that answers
// gives the reading. The screen saver service's answer is taken in milliseconds, as KDE's
// gives it: were a service to answer in seconds, the wait would only be longer, never shorter.
void read_idle_time(std::function<void(IdleReading)> done);

// The same, on the calling thread, for a worker of the caller's own.
IdleReading read_idle_time_sync();

}  // namespace dorvane::shell
