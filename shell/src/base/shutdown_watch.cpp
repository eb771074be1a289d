#include "dorvane/shell/shutdown_watch.hpp"

#include <gio/gio.h>

#include <utility>

#include "gobject_ptr.hpp"
#include "system_bus.hpp"

namespace dorvane::shell {
namespace {

class LogindWatch final : public ShutdownWatch {
 public:
  explicit LogindWatch(std::function<void(bool)> on_change)
      : on_change_(std::move(on_change)),
        connecting_(Ptr<GCancellable>::adopt(g_cancellable_new())) {
    const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    if (address)
      g_dbus_connection_new_for_address(address.get(), system_bus_flags, nullptr, connecting_.get(),
                                        on_bus, this);
  }

  ~LogindWatch() override {
    g_cancellable_cancel(connecting_.get());
    if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  }

 private:
  // Cancelled, the watch is gone and `self` with it. The bus going later only ends the watch: a
  // request ended by a signal then counts as refused.
  static void on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
    GErrorPtr error;
    auto bus =
        Ptr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, out(error)));
    if (!bus) return;
    auto* self = static_cast<LogindWatch*>(self_ptr);
    self->bus_ = std::move(bus);
    self->subscription_ = g_dbus_connection_signal_subscribe(
        self->bus_.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
        "PrepareForShutdown", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, self, nullptr);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self_ptr) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    static_cast<LogindWatch*>(self_ptr)->on_change_(active);
  }

  std::function<void(bool)> on_change_;
  Ptr<GCancellable> connecting_;
  Ptr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace

std::unique_ptr<ShutdownWatch> watch_shutdown(std::function<void(bool)> on_change) {
  return std::make_unique<LogindWatch>(std::move(on_change));
}

}  // namespace dorvane::shell
