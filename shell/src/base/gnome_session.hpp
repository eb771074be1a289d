#pragma once
// gnome-session's inhibitors (GNOME, and the desktops that keep its interface): the applications
// that say they are busy.

#include <gio/gio.h>

#include <optional>
#include <vector>

#include "dorvane/core/power_offers.hpp"

namespace dorvane::shell {

inline constexpr const char* gnome_session = "org.gnome.SessionManager";
inline constexpr const char* gnome_session_path = "/org/gnome/SessionManager";

// The inhibitors that hold off logging out, and with it powering off, each as a holder of a
// power-off: `who` is the application's id as it gave it, or with `by_name` the name its desktop
// entry gives it, where it has one. Unset where gnome-session does not answer.
std::optional<std::vector<core::PowerHolder>> logout_inhibitors(GDBusConnection* bus, bool by_name,
                                                                GCancellable* cancel = nullptr);

// A call that waits at most `timeout_ms` for its answer and starts no service; null on any error.
GVariant* call_sync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const char* reply_type,
                    int timeout_ms, GCancellable* cancel = nullptr);

}  // namespace dorvane::shell
