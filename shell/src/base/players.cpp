/*
 * Watches the media players on the session bus and hands their playback statuses to a callback as
 * one list. Once connected, it subscribes to signals, lists the names and asks each player found
 * for its owner and status. Answers and later signals update the map players_, from which tell()
 * builds the list. The asynchronous calls share one GCancellable, by which a callback that comes
 * after the destructor knows to leave the object alone.
 */
#include "dorvane/shell/players.hpp"

#include <gio/gio.h>

#include <map>
#include <utility>

#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* prefix = "org.mpris.MediaPlayer2";
constexpr const char* player_path = "/org/mpris/MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";
constexpr int call_timeout_ms = 2000;

// The prefix must be followed by a dot and at least one character more: "org.mpris.MediaPlayer2.x"
// is a player, "org.mpris.MediaPlayer2" and "org.mpris.MediaPlayer2." are not.
bool is_player(std::string_view name) {
  return name.size() > std::string_view(prefix).size() + 1 && name.starts_with(prefix) &&
         name[std::string_view(prefix).size()] == '.';
}

class Watch final : public PlayerWatch {
 public:
  explicit Watch(std::function<void(std::vector<std::string>)> changed)
      : changed_(std::move(changed)), cancel_(Ptr<GCancellable>::adopt(g_cancellable_new())) {
    // The constructor returns before the bus is there. If there is no session bus, `changed` is
    // not called at all.
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), on_bus, this);
  }

  ~Watch() override {
    // Calls still under way now finish with a cancelled error, which is how their callbacks learn
    // that `this` is gone.
    g_cancellable_cancel(cancel_.get());
    if (bus_) {
      for (const guint id : {owners_, properties_})
        if (id != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    }
  }

 private:
  // Each player by its well-known name: the unique name that owns it, and what it last said.
  struct Player {
    std::string owner;
    std::string status;
  };

  // A reply that comes after the watch is gone was cancelled, and `self` is not touched.
  static Watch* alive(GAsyncResult* result, GObject* source, GVariantPtr& reply, gpointer self) {
    GErrorPtr error;
    reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
    // Other errors, such as a timeout, leave `reply` empty but still return the watch, so that the
    // caller can go on with its count.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return nullptr;
    return static_cast<Watch*>(self);
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
    auto bus = Ptr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
    if (!bus) return;  // cancelled, or no session bus
    auto* self = static_cast<Watch*>(self_ptr);
    self->bus_ = std::move(bus);
    // Subscribed before the names are listed, so that none that comes meanwhile is missed.
    self->owners_ = g_dbus_connection_signal_subscribe(
        self->bus_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", prefix, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_owner_changed,
        self, nullptr);
    // No sender is given, as the signals come from each player's own connection. The interface is
    // matched as the first argument, which leaves out property changes of other interfaces at the
    // same path.
    self->properties_ = g_dbus_connection_signal_subscribe(
        self->bus_.get(), nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        player_path, player_interface, G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, self,
        nullptr);
    g_dbus_connection_call(self->bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, self->cancel_.get(), on_names,
                           self);
  }

  static void on_names(GObject* source, GAsyncResult* result, gpointer self_ptr) {
    GVariantPtr reply;
    auto* self = alive(result, source, reply, self_ptr);
    if (!self) return;
    // If the names cannot be listed, the watch still counts as listed, with no players, and goes
    // on from the signals.
    if (reply) {
      GVariantIter* iter = nullptr;
      g_variant_get(reply.get(), "(as)", &iter);
      const GVariantIterPtr names(iter);
      const gchar* name = nullptr;
      while (g_variant_iter_next(names.get(), "&s", &name))
        if (is_player(name)) self->add(name);
    }
    self->listed_ = true;
    self->tell();
  }

  // Asks who owns the name and how it plays.
  void add(const std::string& name) {
    // Makes an entry with no owner and no status, or keeps the one that a signal has already made.
    players_[name];
    // Freed by on_owner, which is called after cancellation too.
    auto* call = new Call{this, name};
    g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner",
                           g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, cancel_.get(), on_owner, call);
    read_status(name);
  }

  struct Call {
    Watch* self;
    std::string name;
  };

  static void on_owner(GObject* source, GAsyncResult* result, gpointer call_ptr) {
    std::unique_ptr<Call> call(static_cast<Call*>(call_ptr));
    GVariantPtr reply;
    auto* self = alive(result, source, reply, call->self);
    // This answer is not counted in waiting_: the owner serves to match later signals to a player
    // and is no part of what is told.
    if (!self || !reply) return;
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    // Looked up, not indexed, so that a player that has left meanwhile is not put back.
    if (const auto it = self->players_.find(call->name); it != self->players_.end())
      it->second.owner = owner;
  }

  // Adds one to waiting_, which on_status takes off again; in between, tell() keeps silent. With
  // two players listed at the start the count goes 2, 1, 0, and the list is told once, at 0.
  void read_status(const std::string& name) {
    ++waiting_;
    g_dbus_connection_call(bus_.get(), name.c_str(), player_path, "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", player_interface, "PlaybackStatus"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
                           cancel_.get(), on_status, new Call{this, name});
  }

  static void on_status(GObject* source, GAsyncResult* result, gpointer call_ptr) {
    std::unique_ptr<Call> call(static_cast<Call*>(call_ptr));
    GVariantPtr reply;
    auto* self = alive(result, source, reply, call->self);
    if (!self) return;
    if (reply) {
      const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
      const GVariantPtr inner(g_variant_get_variant(value.get()));
      if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING))
        if (const auto it = self->players_.find(call->name); it != self->players_.end())
          it->second.status = g_variant_get_string(inner.get(), nullptr);
    }
    // Taken off after a failed call as well, or one player that does not answer would silence
    // tell() for good.
    --self->waiting_;
    self->tell();
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer self_ptr) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    auto* self = static_cast<Watch*>(self_ptr);
    const gchar *name, *old_owner, *new_owner;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (!is_player(name)) return;
    // An empty new owner means that the name has left the bus.
    if (!*new_owner) {
      self->players_.erase(name);
      self->tell();
      return;
    }
    // A new owner may be another process, so the old status is dropped and asked for again.
    self->players_[name] = Player{new_owner, {}};
    self->read_status(name);
  }

  static void on_properties_changed(GDBusConnection*, const gchar* sender, const gchar*,
                                    const gchar*, const gchar*, GVariant* parameters,
                                    gpointer self_ptr) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    auto* self = static_cast<Watch*>(self_ptr);
    const GVariantPtr changed(g_variant_get_child_value(parameters, 1));
    const gchar* status = nullptr;
    const bool has_status = g_variant_lookup(changed.get(), "PlaybackStatus", "&s", &status);
    bool invalidated = false;
    const GVariantPtr names(g_variant_get_child_value(parameters, 2));
    for (gsize i = 0; i < g_variant_n_children(names.get()); ++i) {
      const GVariantPtr name(g_variant_get_child_value(names.get(), i));
      if (std::string_view(g_variant_get_string(name.get(), nullptr)) == "PlaybackStatus")
        invalidated = true;
    }
    if (!has_status && !invalidated) return;
    // A signal names its sender by unique name, such as ":1.42", so players are found by owner.
    // One connection that owns two player names has both updated.
    for (auto& [name, player] : self->players_) {
      if (player.owner != sender) continue;
      // Said to have changed without the new value: asked for.
      if (has_status)
        player.status = status;
      else
        self->read_status(name);
    }
    // Where the value was only invalidated, on_status tells the list once the answer is in.
    if (has_status) self->tell();
  }

  // Only once the first list has been read and every answer asked for since has come: a
  // player not yet heard from could be playing.
  void tell() {
    if (!listed_ || waiting_ > 0) return;
    std::vector<std::string> statuses;
    // In the order of the names; a player whose status could not be read gives an empty string.
    for (const auto& [name, player] : players_) statuses.push_back(player.status);
    changed_(std::move(statuses));
  }

  std::function<void(std::vector<std::string>)> changed_;
  Ptr<GCancellable> cancel_;
  Ptr<GDBusConnection> bus_;
  guint owners_ = 0, properties_ = 0;
  std::map<std::string, Player> players_;
  bool listed_ = false;
  int waiting_ = 0;
};

}  // namespace

std::unique_ptr<PlayerWatch> watch_players(std::function<void(std::vector<std::string>)> changed) {
  return std::make_unique<Watch>(std::move(changed));
}

}  // namespace dorvane::shell
