#pragma once
// gnome-session's inhibitors (GNOME, and the desktops that keep its interface): the applications
// that say they are busy.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "dorvane/core/power_offers.hpp"

namespace dorvane::shell {

inline constexpr const char* gnome_session = "org.gnome.SessionManager";
inline constexpr const char* gnome_session_path = "/org/gnome/SessionManager";

// Which inhibitors are read: those that hold off logging out (and with it powering off), or
// also those that hold off sleep, as gnome-session holds the login manager's lock for both.
enum class Inhibits { logout, logout_or_suspend };

// The inhibitors, each as a holder (what "shutdown", "sleep" or both, as blocking): `who` is the
// application's id as it gave it, or with `by_name` the name its desktop entry gives it, where it
// has one; the id and the entry's program are the other names it goes by. Unset where
// gnome-session does not answer.
std::optional<std::vector<core::PowerHolder>> session_inhibitors(GDBusConnection* bus, bool by_name,
                                                                 GCancellable* cancel = nullptr,
                                                                 Inhibits which = Inhibits::logout);

// The process that serves gnome-session on this bus; unset where it is not running.
std::optional<std::uint32_t> session_manager_pid(GDBusConnection* bus,
                                                 GCancellable* cancel = nullptr);

// A call that waits at most `timeout_ms` for its answer and starts no service; null on any error.
GVariant* call_sync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const char* reply_type,
                    int timeout_ms, GCancellable* cancel = nullptr);

}  // namespace dorvane::shell
