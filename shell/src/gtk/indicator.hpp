#pragma once
// The tray's AppIndicator. Where no panel hosts indicators, libayatana-appindicator falls back to
// a GtkStatusIcon, which only X11 can show: on Wayland GTK then fails an assertion on the status
// icon's missing widget and prints a CRITICAL. This indicator falls back on X11 displays only.

#include <libayatana-appindicator/app-indicator.h>

namespace dorvane::shell::gtk {

// Like app_indicator_new_with_path with the "application status" category.
AppIndicator* make_indicator(const char* id, const char* icon_name, const char* icon_folder);

}  // namespace dorvane::shell::gtk
