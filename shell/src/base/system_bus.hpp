#pragma once
// The one connection to the system bus that the program's readings and calls share.

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace dorvane::shell {

// A connection of the program's own, not GIO's shared one: another holder of the shared one
// would keep it alive, closed, after the bus has gone, and its going would end the program.
inline constexpr auto system_bus_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
GDBusConnection* connect_system_bus_sync();

// Null without a system bus. A bus that went away is connected to afresh at the next call.
Ptr<GDBusConnection> system_bus();

}  // namespace dorvane::shell
