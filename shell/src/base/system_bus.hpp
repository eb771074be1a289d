#pragma once
// The one connection to the system bus that the program's readings and calls share.

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace dorvane::shell {

// Null without a system bus. A bus that went away is connected to afresh at the next call, and
// its going never ends the program, which GIO's shared connections do by default.
Ptr<GDBusConnection> system_bus();

}  // namespace dorvane::shell
