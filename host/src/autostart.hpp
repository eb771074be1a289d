#pragma once
// Start at login: $XDG_CONFIG_HOME/autostart/com.halvik.dorvane-pc.desktop, and the setting
// `start-at-login` in settings.ini. The file is what the desktop follows, so it is what the tray
// shows. A setting that is there decides at each start, and the file is made to agree with it;
// without the setting the file stands as it is. The tray's item changes both.

#include <optional>

#include "dorvane/shell/app.hpp"

namespace dorvane {

// Whether the autostart file is there.
bool starts_at_login();
// At start: the file made to agree with the setting `on`, where there is one. A failure is said.
void apply_start_at_login_setting(shell::App& app, std::optional<bool> on);
// From the tray: the file written or removed and the setting set; a failure is said.
void set_start_at_login(shell::App& app, bool on);

}  // namespace dorvane
