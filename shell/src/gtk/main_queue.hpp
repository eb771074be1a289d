#pragma once

#include <functional>

namespace dorvane::shell::gtk {

// Runs `work` on the event-loop thread: at once when called there, otherwise queued behind
// everything queued before it.
void on_main(std::function<void()> work);

// The thread that made the application runs its event loop.
void set_main_thread();
bool is_main_thread();

}  // namespace dorvane::shell::gtk
