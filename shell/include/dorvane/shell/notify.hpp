#pragma once
// A desktop notification, through the notification server on the session bus.

#include <string>

namespace dorvane::shell {

// Asks the server to show `summary` as plain text under `app_name`, with no icon or body, for as
// long as the server thinks fit. Returns at once; the call is made from the event loop. Without a
// session bus or a notification server nothing is shown and nothing is reported.
void notify(const std::string& app_name, const std::string& summary);

}  // namespace dorvane::shell
