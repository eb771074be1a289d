#pragma once
// A desktop notification, through the notification server on the session bus.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dorvane::shell {

// Asks the server to show `summary` as plain text under `app_name`, with no icon or body, for as
// long as the server thinks fit. Returns at once; the call is made from the event loop. Without a
// session bus or a notification server nothing is shown and nothing is reported.
void notify(const std::string& app_name, const std::string& summary);

// The same with buttons, each a key and its label, where the server shows actions (else without
// them). `on_action` gets the key of the one the user chose, on the event loop, at most once.
using NotifyAction = std::pair<std::string, std::string>;
void notify(const std::string& app_name, const std::string& summary,
            std::vector<NotifyAction> actions, std::function<void(const std::string&)> on_action);

}  // namespace dorvane::shell
