#pragma once
// The one connection to the system bus that the program's readings and calls share.

#include <gio/gio.h>

#include "dorvane/shell/result.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {

// A connection of the program's own, not GIO's shared one: another holder of the shared one
// would keep it alive, closed, after the bus has gone, and its going would end the program.
inline constexpr auto system_bus_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
Ptr<GDBusConnection> connect_system_bus_sync();

// Null without a system bus. A bus that went away is connected to afresh at the next call.
Ptr<GDBusConnection> system_bus();

// Time enough for a password prompt, where the system's policy asks for one.
inline constexpr int prompt_timeout_ms = 60000;

// A call that changes something and may ask for a password on the way, waiting at most
// `timeout_ms`; the service's error text, if any. Takes `parameters` when floating.
Status call_allowing_prompt(const char* name, const char* path, const char* interface,
                            const char* method, GVariant* parameters, int timeout_ms);

}  // namespace dorvane::shell
