#pragma once
// The GTK and WebKit objects behind a window, for programs that link the user-interface module
// themselves (tests and benchmarks). Call on the event-loop thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "dorvane/shell/app.hpp"

namespace dorvane::shell {

// Null when the window is not one of the module's or is gone.
GtkWindow* gtk_window_of(Window& window);
WebKitWebView* web_view_of(Window& window);

}  // namespace dorvane::shell
