#include "dorvane/shell/idle_time.hpp"

#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "dorvane/shell/background.hpp"
#include "gobject_ptr.hpp"
// Last: Xlib defines words such as Status and Bool as macros.
#include <X11/extensions/scrnsaver.h>

namespace dorvane::shell {
namespace {

// A service that is not there answers at once; one that is there answers in milliseconds.
constexpr int call_timeout_ms = 1000;

std::optional<std::uint64_t> ask(GDBusConnection* bus, const char* name, const char* path,
                                 const char* interface, const char* method, const char* type) {
  // Never started for the asking: a screen saver that is not running has nothing to tell.
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, name, path, interface, method, nullptr, G_VARIANT_TYPE(type),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, nullptr));
  if (!reply) return std::nullopt;
  if (std::strcmp(type, "(t)") == 0) {
    guint64 value = 0;
    g_variant_get(reply.get(), "(t)", &value);
    return value;
  }
  guint32 value = 0;
  g_variant_get(reply.get(), "(u)", &value);
  return value;
}

// The X server's own count, where the session is an X11 one. Under Wayland, Xwayland sees
// only the input of X programs, so it cannot tell. libX11 and libXss are opened when asked: a
// launch that only hands over to the running program does not load them.
std::optional<std::uint64_t> x11_idle_ms() {
  const char* display_name = std::getenv("DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (!display_name || !*display_name || std::getenv("WAYLAND_DISPLAY") ||
      (session && std::strcmp(session, "wayland") == 0))
    return std::nullopt;
  static void* const x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  static void* const xss = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!x11 || !xss) return std::nullopt;
  using Open = Display* (*)(const char*);
  using Close = int (*)(Display*);
  using Free = int (*)(void*);
  using QueryExtension = Bool (*)(Display*, int*, int*);
  using AllocInfo = XScreenSaverInfo* (*)();
  using QueryInfo = Status (*)(Display*, Drawable, XScreenSaverInfo*);
  const auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
  const auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
  const auto free = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  const auto query_extension =
      reinterpret_cast<QueryExtension>(dlsym(xss, "XScreenSaverQueryExtension"));
  const auto alloc_info = reinterpret_cast<AllocInfo>(dlsym(xss, "XScreenSaverAllocInfo"));
  const auto query_info = reinterpret_cast<QueryInfo>(dlsym(xss, "XScreenSaverQueryInfo"));
  if (!open || !close || !free || !query_extension || !alloc_info || !query_info)
    return std::nullopt;
  // Owned with the library's own release functions, which are only known at run time.
  const std::unique_ptr<Display, decltype(close)> display(open(display_name), close);
  if (!display) return std::nullopt;
  std::optional<std::uint64_t> idle;
  int event_base = 0, error_base = 0;
  if (query_extension(display.get(), &event_base, &error_base)) {
    if (const std::unique_ptr<XScreenSaverInfo, decltype(free)> info(alloc_info(), free); info) {
      if (query_info(display.get(), DefaultRootWindow(display.get()), info.get()))
        idle = info->idle;
    }
  }
  return idle;
}

}  // namespace

IdleReading read_idle_time_sync() {
  using std::chrono::milliseconds;
  const auto session =
      Ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (session) {
    if (const auto ms =
            ask(session.get(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                "org.gnome.Mutter.IdleMonitor", "GetIdletime", "(t)"))
      return {IdleSource::mutter, milliseconds(*ms)};
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"})
      if (const auto ms = ask(session.get(), "org.freedesktop.ScreenSaver", path,
                              "org.freedesktop.ScreenSaver", "GetSessionIdleTime", "(u)"))
        return {IdleSource::screen_saver, milliseconds(*ms)};
  }
  if (const auto ms = x11_idle_ms()) return {IdleSource::x11, milliseconds(*ms)};
  return {};
}

void read_idle_time(std::function<void(IdleReading)> done) {
  run_in_background([] { return read_idle_time_sync(); },
                    [done = std::move(done)](IdleReading reading) { done(reading); });
}

}  // namespace dorvane::shell
