#include "dorvane/shell/session_power.hpp"

#include <gio/gio.h>

#include <string>

#include "dorvane/core/i18n.hpp"
#include "dorvane/core/power_refusal.hpp"
#include "dorvane/core/way_down.hpp"
#include "dorvane/shell/background.hpp"
#include "gnome_session.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

// Reading the bus is quick; a bus daemon that does not answer this soon has nothing to offer.
constexpr int bus_timeout_ms = 1000;
// Whether logging out is held off, gnome-session's flag for it.
constexpr guint32 inhibits_logout = 1;

std::vector<std::string> strings(GVariant* reply) {
  std::vector<std::string> out;
  if (!reply) return out;
  const GVariantPtr list(g_variant_get_child_value(reply, 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const gchar* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item)) out.emplace_back(item);
  return out;
}

std::vector<std::string> bus_names(GDBusConnection* bus, const char* method, GCancellable* cancel) {
  const GVariantPtr reply(call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", method, nullptr, "(as)", bus_timeout_ms,
                                    cancel));
  return strings(reply.get());
}

std::vector<std::string> gnome_methods(GDBusConnection* bus, GCancellable* cancel) {
  const GVariantPtr reply(call_sync(bus, gnome_session, gnome_session_path,
                                    "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                    "(s)", bus_timeout_ms, cancel));
  std::vector<std::string> methods;
  if (!reply) return methods;
  const gchar* xml = nullptr;
  g_variant_get(reply.get(), "(&s)", &xml);
  const Unique<GDBusNodeInfo, g_dbus_node_info_unref> node(
      g_dbus_node_info_new_for_xml(xml, nullptr));
  if (!node) return methods;
  const auto* interface = g_dbus_node_info_lookup_interface(node.get(), gnome_session);
  if (!interface || !interface->methods) return methods;
  for (auto** method = interface->methods; *method; ++method) methods.emplace_back((*method)->name);
  return methods;
}

core::SessionBusView read_bus(GDBusConnection* bus, std::string current_desktop,
                              GCancellable* cancel) {
  core::SessionBusView view;
  view.owned = bus_names(bus, "ListNames", cancel);
  view.activatable = bus_names(bus, "ListActivatableNames", cancel);
  view.current_desktop = std::move(current_desktop);
  for (const auto& name : view.owned)
    if (name == gnome_session) view.gnome_methods = gnome_methods(bus, cancel);
  return view;
}

SessionAnswer refused(std::string reason) {
  return {SessionAnswer::Kind::refused, std::move(reason), {}};
}

SessionAnswer make_call(GDBusConnection* bus, const core::SessionCall& call, GCancellable* cancel) {
  const std::string name(call.name), path(call.path), interface(call.interface),
      method(call.method);
  GVariant* arguments =
      call.takes_allow_save ? g_variant_new("(b)", core::xfce_allow_save) : nullptr;
  GErrorPtr error;
  // Plasma's service may have to be started for the call: auto-start stays on here.
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), arguments, nullptr,
      G_DBUS_CALL_FLAGS_NONE, session_call_timeout_ms, cancel, out(error)));
  if (reply) return {SessionAnswer::Kind::taken, {}, {}};
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return refused(core::tr("The session manager did not answer"));
  if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  // The session manager's words, of any length and on any number of lines, are shown as a
  // refusal of the service manager's is.
  return refused(core::refusal_text(error->message));
}

// GNOME: whether an application holds logging out off, and which.
SessionAnswer check_unsaved_work(GDBusConnection* bus, GCancellable* cancel) {
  const GVariantPtr inhibited(call_sync(bus, gnome_session, gnome_session_path, gnome_session,
                                        "IsInhibited", g_variant_new("(u)", inhibits_logout), "(b)",
                                        bus_timeout_ms, cancel));
  gboolean held = FALSE;
  if (inhibited) g_variant_get(inhibited.get(), "(b)", &held);
  // Without an answer, nothing is known to be unsaved: the request goes on as it always did.
  if (!held) return {};
  auto by = session_inhibitors(bus, /*by_name=*/true, cancel);
  return {SessionAnswer::Kind::unsaved_work, {}, by.value_or(std::vector<core::PowerHolder>{})};
}

SessionAnswer hand_over(core::PowerAction action, const std::string& current_desktop,
                        GCancellable* cancel) {
  const auto bus = Ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, nullptr));
  if (!bus) return {};
  const auto way = core::choose_way_down(read_bus(bus.get(), current_desktop, cancel), action);
  // A bus half read because the request was called off must not send it to `systemctl`.
  if (g_cancellable_is_cancelled(cancel)) return refused("cancelled");
  if (way.call) return make_call(bus.get(), *way.call, cancel);
  if (way.check_unsaved_work) return check_unsaved_work(bus.get(), cancel);
  return {};
}

}  // namespace

void SessionRequest::end() const { cancel_.cancel(); }

SessionRequest hand_to_session(core::PowerAction action, std::function<void(SessionAnswer)> done) {
  SessionRequest request;
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  run_in_background([action, desktop = std::string(desktop ? desktop : ""),
                     cancel = request.cancel_] { return hand_over(action, desktop, cancel.get()); },
                    [done = std::move(done)](SessionAnswer answer) { done(std::move(answer)); });
  return request;
}

}  // namespace dorvane::shell
