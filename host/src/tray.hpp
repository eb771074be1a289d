#pragma once
// The tray icon with its two-item menu.

#include "dorvane/shell/app.hpp"

namespace dorvane {

// Builds the items, the menu and the icon; the first failure is returned.
shell::Status build_tray(shell::App& app);

void on_menu_event(shell::App& app, const shell::MenuEvent& event);
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace dorvane
