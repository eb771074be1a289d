#pragma once
// The login manager on the system bus, as every reader of it reaches it.

#include <gio/gio.h>

#include <optional>
#include <string>

#include "gobject_ptr.hpp"
#include "system_bus.hpp"

namespace dorvane::shell {

inline constexpr const char* login1 = "org.freedesktop.login1";
inline constexpr const char* login1_path = "/org/freedesktop/login1";
inline constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
// A service that does not answer within this long is taken as absent for this reading.
inline constexpr int login1_timeout_ms = 1000;

// The word one of its Can* methods answers ("yes", "challenge", "no", "na"); nothing where it
// does not answer in time.
std::optional<std::string> login1_ability(GDBusConnection* bus, const char* method);

}  // namespace dorvane::shell
