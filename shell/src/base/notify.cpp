#include "dorvane/shell/notify.hpp"

#include <gio/gio.h>

#include <memory>

#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* server = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";

struct Notification {
  std::string app_name;
  std::string summary;
  std::vector<NotifyAction> actions;
  std::function<void(const std::string&)> on_action;
  Ptr<GDBusConnection> bus;
  guint32 id = 0;
  guint action_signal = 0;
  guint closed_signal = 0;
};

// Lives from the Notify call until the notification is closed or an action chosen.
void forget(Notification* notification) {
  if (notification->action_signal)
    g_dbus_connection_signal_unsubscribe(notification->bus.get(), notification->action_signal);
  if (notification->closed_signal)
    g_dbus_connection_signal_unsubscribe(notification->bus.get(), notification->closed_signal);
  delete notification;
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer data) {
  auto* notification = static_cast<Notification*>(data);
  guint32 id = 0;
  const gchar* key = nullptr;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (id != notification->id) return;
    const std::string chosen = key;
    auto on_action = std::move(notification->on_action);
    forget(notification);
    if (on_action) on_action(chosen);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (id == notification->id) forget(notification);
  }
}

guint subscribe(Notification* notification, const char* signal) {
  return g_dbus_connection_signal_subscribe(notification->bus.get(), server, server, signal,
                                            server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                            on_signal, notification, nullptr);
}

void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  const GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  // Whether it was shown is of no interest unless someone waits for its buttons.
  if (!answer || notification->actions.empty() || !notification->on_action) return;
  g_variant_get(answer.get(), "(u)", &notification->id);
  auto* kept = notification.release();
  // Subscribed after the answer: a choice cannot come before the notification is on screen.
  kept->action_signal = subscribe(kept, "ActionInvoked");
  kept->closed_signal = subscribe(kept, "NotificationClosed");
}

void send(std::unique_ptr<Notification> notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : notification->actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout); -1
  // leaves the time on screen to the server. Made before the notification is handed on.
  GVariant* parameters = g_variant_new("(susssas@a{sv}i)", notification->app_name.c_str(), 0u, "",
                                       notification->summary.c_str(), "", &actions,
                                       g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
  auto* bus = notification->bus.get();
  g_dbus_connection_call(bus, server, server_path, server, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         notification.release());
}

// Buttons only where the server says it shows them.
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  const GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  bool has_actions = false;
  if (answer) {
    const GVariantPtr list(g_variant_get_child_value(answer.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    const gchar* capability = nullptr;
    while (g_variant_iter_next(&iter, "&s", &capability))
      if (g_strcmp0(capability, "actions") == 0) has_actions = true;
  }
  if (!has_actions) notification->actions.clear();
  send(std::move(notification));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  notification->bus = Ptr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
  if (!notification->bus) return;
  if (notification->actions.empty()) {
    send(std::move(notification));
    return;
  }
  auto* bus = notification->bus.get();
  g_dbus_connection_call(bus, server, server_path, server, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_capabilities, notification.release());
}

}  // namespace

void notify(const std::string& app_name, const std::string& summary) {
  notify(app_name, summary, {}, nullptr);
}

void notify(const std::string& app_name, const std::string& summary,
            std::vector<NotifyAction> actions, std::function<void(const std::string&)> on_action) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus,
            new Notification{app_name, summary, std::move(actions), std::move(on_action)});
}

}  // namespace dorvane::shell
