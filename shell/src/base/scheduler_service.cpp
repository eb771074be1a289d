/*
 * Offers the scheduler on the session bus and, in Client, calls it from the other side. Service
 * exports one object under a well-known name. A method call first waits until the bus has said
 * which user the caller is, and is then answered through the handlers. Holds are kept in a map,
 * each tied to a socket pair and to its holder's presence on the bus, and the loss of either
 * releases it. Both sides convert dictionaries with the same helpers and open connections of their
 * own.
 */
#include "dorvane/shell/scheduler_service.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>
#include <thread>

#include "dorvane/shell/scheduler_client.hpp"
#include "dorvane/shell/unique_fd.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {

// A const at namespace scope is internal by default; extern lets the definition be linked in.
// serve() parses the text.
extern const char* const scheduler_introspection_xml;

namespace {

namespace sb = core::scheduler_bus;

constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* status_property = "Status";
// RequestName's flags word and its answer for the primary owner.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;

// The format has to fit both the elements and T: "u" for std::uint32_t, "&s" for std::string. With
// "&s" the text is borrowed from the variant and copied into the vector; other items are written
// straight into a T.
template <class T>
std::vector<T> array_of(GVariant* value, const char* format) {
  std::vector<T> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  if constexpr (std::is_same_v<T, std::string>) {
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, format, &text)) out.emplace_back(text);
  } else {
    T item{};
    while (g_variant_iter_next(&iter, format, &item)) out.push_back(item);
  }
  return out;
}

// Compares the whole type string, so the match is exact. A type not handled here, such as "i",
// becomes OtherType{"i"}: the key stays in the dictionary and the reader can tell what came.
sb::Value to_value(GVariant* value) {
  const std::string_view type = g_variant_get_type_string(value);
  if (type == "s") return std::string(g_variant_get_string(value, nullptr));
  if (type == "b") return static_cast<bool>(g_variant_get_boolean(value));
  if (type == "u") return std::uint32_t{g_variant_get_uint32(value)};
  if (type == "x") return std::int64_t{g_variant_get_int64(value)};
  if (type == "t") return std::uint64_t{g_variant_get_uint64(value)};
  if (type == "au") return array_of<std::uint32_t>(value, "u");
  if (type == "as") return array_of<std::string>(value, "&s");
  if (type == "a(sb)") {
    sb::Clauses out;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* clause = nullptr;
    gboolean holds = FALSE;
    while (g_variant_iter_next(&iter, "(&sb)", &clause, &holds)) out.emplace_back(clause, holds);
    return out;
  }
  if (type == "a(ss)") {
    sb::Pairs out;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar *a = nullptr, *b = nullptr;
    while (g_variant_iter_next(&iter, "(&s&s)", &a, &b)) out.emplace_back(a, b);
    return out;
  }
  return sb::OtherType{std::string(type)};
}

// Unset for a dictionary that gives a key twice: which of the two was meant is not known.
std::optional<sb::Dict> to_dict(GVariant* dict) {
  sb::Dict out;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  // The "v" in the format takes the value out of its variant, so to_value sees the inner type.
  // Each turn hands over a reference in `raw`, which `value` drops, on the early return too.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &raw)) {
    const GVariantPtr value(raw);
    // emplace does not overwrite and reports false for a key already there, so {a: 1, a: 2} ends
    // here at the second a.
    if (!out.emplace(key, to_value(value.get())).second) return std::nullopt;
  }
  return out;
}

// The way back from to_value. The result is a floating reference, taken over by the builder or
// message it is put into, so the caller must not free it.
GVariant* from_value(const sb::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value))
    return g_variant_new_string(text->c_str());
  if (const auto* flag = std::get_if<bool>(&value)) return g_variant_new_boolean(*flag);
  if (const auto* n = std::get_if<std::uint32_t>(&value)) return g_variant_new_uint32(*n);
  if (const auto* n = std::get_if<std::int64_t>(&value)) return g_variant_new_int64(*n);
  if (const auto* n = std::get_if<std::uint64_t>(&value)) return g_variant_new_uint64(*n);
  // Initialised only in the branch that knows the type. The last branch returns by itself, since
  // g_variant_builder_end needs an initialised builder.
  GVariantBuilder builder;
  if (const auto* list = std::get_if<std::vector<std::uint32_t>>(&value)) {
    g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
    for (const auto n : *list) g_variant_builder_add(&builder, "u", n);
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& s : *list) g_variant_builder_add(&builder, "s", s.c_str());
  } else if (const auto* clauses = std::get_if<sb::Clauses>(&value)) {
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sb)"));
    for (const auto& [clause, holds] : *clauses)
      g_variant_builder_add(&builder, "(sb)", clause.c_str(), holds);
  } else if (const auto* pairs = std::get_if<sb::Pairs>(&value)) {
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
    for (const auto& [a, b] : *pairs) g_variant_builder_add(&builder, "(ss)", a.c_str(), b.c_str());
  } else {
    // Nothing of the kind is ever said; an empty string keeps the dictionary whole.
    return g_variant_new_string("");
  }
  return g_variant_builder_end(&builder);
}

// The builder is given its full type at the start, so an empty dictionary still becomes a valid
// a{sv}. The result is floating, like that of from_value.
GVariant* from_dict(const sb::Dict& dict) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : dict)
    g_variant_builder_add(&builder, "{sv}", key.c_str(), from_value(value));
  return g_variant_builder_end(&builder);
}

// Opens a private connection instead of taking the one g_bus_get shares in the process: Service
// closes its own when it goes, which must not happen to a shared one. On failure the result is
// empty and `why` holds the reason.
Ptr<GDBusConnection> connect_session_bus(std::string& why) {
  GErrorPtr error;
  GError* raw = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!address) {
    error.reset(raw);
    why = error ? error->message : "no session bus";
    return {};
  }
  // MESSAGE_BUS_CONNECTION makes GIO greet the bus with Hello, which gives the connection its
  // unique name; the bus does not pass on messages before that.
  auto connection = Ptr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  if (!connection) {
    error.reset(raw);
    why = error ? error->message : "cannot connect to the session bus";
  }
  return connection;
}

// GIO's callbacks hold `this` as a raw pointer, so the object must stay at one address; start()
// makes it on the heap.
class Service final : public SchedulerService {
 public:
  explicit Service(SchedulerHandlers handlers) : handlers_(std::move(handlers)) {}

  ~Service() override {
    // The watches in the holds use the connection, so they go before it. The handlers are not told
    // of these holds' end.
    holds_.clear();
    // Zero until serve() has come that far, so a service that failed half-way is taken down by the
    // same steps.
    if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
    // The bus frees the name with the connection.
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  // The object is exported before the name is asked for, so that a client that sees the name can
  // call at once. What was done before a failure is left for the destructor to undo.
  Status serve() {
    std::string why;
    connection_ = connect_session_bus(why);
    if (!connection_) return Status::failure(why);
    // Static, so the XML is parsed once and the description outlives each service that registers
    // with it.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(scheduler_introspection_xml, nullptr);
    // No property getter: the properties' calls come to on_method_call, so that they are
    // answered only to the same user like the methods.
    static const GDBusInterfaceVTable vtable = {&Service::on_method_call, nullptr, nullptr, {}};
    GError* raw = nullptr;
    registration_ =
        g_dbus_connection_register_object(connection_.get(), std::string(sb::object_path).c_str(),
                                          node->interfaces[0], &vtable, this, nullptr, &raw);
    if (!registration_) {
      const GErrorPtr error(raw);
      return Status::failure(std::string("cannot serve the scheduler: ") + error->message);
    }
    // With do_not_queue a name already taken is answered at once, instead of this connection
    // waiting in line for it.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", std::string(sb::bus_name).c_str(), do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    if (!reply) {
      const GErrorPtr error(raw);
      return Status::failure(std::string("cannot take the scheduler's name: ") + error->message);
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    if (answer != primary_owner)
      return Status::failure("the name " + std::string(sb::bus_name) +
                             " belongs to another program");
    return {};
  }

  void status_changed() override {
    if (!connection_) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    // The new status goes out in the signal itself, so listeners need not ask for it.
    g_variant_builder_add(&changed, "{sv}", status_property, from_dict(handlers_.status()));
    // The null at the end of the tuple makes the list of invalidated properties empty.
    g_dbus_connection_emit_signal(
        connection_.get(), nullptr, std::string(sb::object_path).c_str(), properties_interface,
        "PropertiesChanged",
        g_variant_new("(sa{sv}as)", std::string(sb::interface_name).c_str(), &changed, nullptr),
        nullptr);
  }

  // Drops the holds that `kept` refuses, without calling hold_released as release() does. With
  // holds 1, 2 and 3 and `kept` true for 2, only 2 stays. Dropping one closes our end of its
  // socket, which its holder can see as end of file.
  void keep_holds(const std::function<bool(std::uint64_t id)>& kept) override {
    for (auto it = holds_.begin(); it != holds_.end();) {
      if (kept(it->first)) {
        ++it;
        continue;
      }
      it = holds_.erase(it);
    }
  }

 private:
  // Our end of a hold's socket pair, and the watches on it and on its holder; the watch on the
  // descriptor goes before the descriptor.
  struct Watched {
    UniqueFd fd;
    SourceId source;
    NameWatch name_watch;
  };

  struct PendingCall {
    Service* self;
    Ptr<GDBusMethodInvocation> invocation;
  };

  // A holder that exits both closes its descriptor and leaves the bus, so this may come twice for
  // one hold. The second time finds no entry and stops, so hold_released is called once. The id is
  // passed by value, as erasing the entry can free the HoldRef it came from.
  void release(std::uint64_t id) {
    const auto it = holds_.find(id);
    if (it == holds_.end()) return;
    holds_.erase(it);
    if (handlers_.hold_released) handlers_.hold_released(id);
  }

  // The bus says who the caller is; only then is the call looked at.
  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*,
                             const gchar*, const gchar*, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer self) {
    // Freed in on_caller_known. Its own reference keeps the invocation until the bus has answered.
    auto* pending =
        new PendingCall{static_cast<Service*>(self), Ptr<GDBusMethodInvocation>::ref(invocation)};
    g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixUser",
                           g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &Service::on_caller_known, pending);
  }

  static void on_caller_known(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    const GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    // Stays unset if the bus did not answer, and caller_allowed decides on that case too.
    std::optional<std::uint32_t> uid;
    if (reply) {
      guint32 value = 0;
      g_variant_get(reply.get(), "(u)", &value);
      uid = value;
    }
    // The reference leaves the smart pointer here: on refusal the return call uses it up,
    // otherwise answer() adopts it.
    auto* invocation = pending->invocation.release();
    if (!sb::caller_allowed(uid, static_cast<std::uint32_t>(getuid()))) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.AccessDenied",
          "only programs of the user Dorvane runs as may use its scheduler");
      return;
    }
    pending->self->answer(invocation);
  }

  // Takes the invocation's reference and answers it once.
  void answer(GDBusMethodInvocation* invocation) {
    // Two references are held from here: the return call uses up one, and `owned` drops the other
    // at the end. Until then the names and the parameters stay valid, which hold() needs, as it
    // reads `who` and `why` after it has replied.
    const Ptr<GDBusMethodInvocation> owned = Ptr<GDBusMethodInvocation>::adopt(invocation);
    const std::string_view interface = g_dbus_method_invocation_get_interface_name(invocation);
    const std::string_view method = g_dbus_method_invocation_get_method_name(invocation);
    GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
    // Each g_dbus_method_invocation_return_* takes a reference of its own.
    g_object_ref(invocation);
    // Tested first, because Get, Set and GetAll of the properties arrive by the same path as the
    // scheduler's own methods.
    if (interface == properties_interface)
      answer_properties(invocation, method, parameters);
    else if (method == "Schedule")
      schedule(invocation, parameters);
    else if (method == "Cancel") {
      handlers_.cancel();
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "Hold")
      hold(invocation, parameters);
    else
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }

  // GetAll carries just an interface, while Get and Set also carry a property name, hence the
  // second argument is read for those two. Asking for another property gives UnknownProperty, and
  // Set on Status gives PropertyReadOnly.
  void answer_properties(GDBusMethodInvocation* invocation, std::string_view method,
                         GVariant* parameters) {
    const gchar* interface = nullptr;
    const gchar* name = "";
    g_variant_get_child(parameters, 0, "&s", &interface);
    if (method == "Get" || method == "Set") g_variant_get_child(parameters, 1, "&s", &name);
    if (g_strcmp0(interface, std::string(sb::interface_name).c_str()) != 0 ||
        (method != "GetAll" && g_strcmp0(name, status_property) != 0)) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
    } else if (method == "Get") {
      // Get replies with a variant, so the dictionary is boxed in "(v)"; GetAll below boxes it as
      // one entry of a dictionary.
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(v)", from_dict(handlers_.status())));
    } else if (method == "GetAll") {
      GVariantBuilder all;
      g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&all, "{sv}", status_property, from_dict(handlers_.status()));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.PropertyReadOnly", "Status is read-only");
    }
  }

  void schedule(GDBusMethodInvocation* invocation, GVariant* parameters) {
    const GVariantPtr dict(g_variant_get_child_value(parameters, 0));
    // The handler returns the reason for a refusal, or nothing when it accepts. A plan with a
    // repeated key is refused without reaching it.
    const auto plan = to_dict(dict.get());
    const auto refused =
        plan ? handlers_.schedule(*plan) : std::optional<std::string>("a key is given twice");
    // Client::call recognises a refusal by the error name InvalidArgs, so the name has to stay the
    // same on both sides.
    if (refused)
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs", refused->c_str());
    else
      g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Gives the caller one end of a socket pair and watches the other. The hold lasts until every
  // copy of the caller's end is closed, the caller leaves the bus, or keep_holds drops it.
  void hold(GDBusMethodInvocation* invocation, GVariant* parameters) {
    const gchar* who = nullptr;
    const gchar* why = nullptr;
    g_variant_get(parameters, "(&s&s)", &who, &why);
    if (const auto refused = sb::hold_refusal(who, why)) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs", refused->c_str());
      return;
    }
    int pair[2];
    // SOCK_CLOEXEC keeps both ends out of programs started from here: a stray copy of the caller's
    // end would keep the hold alive.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "cannot make the hold's descriptor");
      return;
    }
    // The list keeps a copy of the caller's end: ours is closed once the answer is made.
    const Ptr<GUnixFDList> list = Ptr<GUnixFDList>::adopt(g_unix_fd_list_new());
    UniqueFd ours(pair[0]);
    const UniqueFd theirs(pair[1]);
    const int index = g_unix_fd_list_append(list.get(), theirs.get(), nullptr);
    if (index < 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "cannot pass the hold's descriptor");
      return;
    }
    // Counted up before use, so the first hold is 1. Numbers are not given again, so a late
    // callback cannot hit another hold.
    const auto id = ++last_id_;
    // A map does not move its elements, so the reference stays good while other holds come and go.
    auto& watched = holds_[id];
    watched.fd = std::move(ours);
    // The source owns its HoldRef and frees it through the notify function when it is removed.
    watched.source = SourceId(g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, watched.fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        &Service::on_hold_end, new HoldRef{this, id},
        [](gpointer data) { delete static_cast<HoldRef*>(data); }));
    // A holder that leaves the bus has ended, whoever else kept a copy of its descriptor.
    watched.name_watch = NameWatch(g_bus_watch_name_on_connection_with_closures(
        connection_.get(), g_dbus_method_invocation_get_sender(invocation),
        G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        g_cclosure_new(G_CALLBACK(&Service::on_holder_gone), new HoldRef{this, id},
                       [](gpointer data, GClosure*) { delete static_cast<HoldRef*>(data); })));
    // The "h" in the reply is the place in the descriptor list, not a descriptor number.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index),
                                                            list.get());
    // By now the hold is in the map, so a handler that calls keep_holds is asked about the new id
    // as well.
    handlers_.hold_taken(id, sb::Hold{who, why});
  }

  // Names the hold by id instead of pointing at its entry, so a callback for a hold already gone
  // finds nothing rather than freed memory.
  struct HoldRef {
    Service* self;
    std::uint64_t id;
  };

  // Whatever the holder writes is read and left aside; the end of the file, or the other end
  // gone, ends the hold.
  static gboolean on_hold_end(gint fd, GIOCondition condition, gpointer data) {
    const HoldRef ref = *static_cast<HoldRef*>(data);
    // On a hang-up or an error the hold ends at once, even with bytes unread.
    if (!(condition & (G_IO_HUP | G_IO_ERR))) {
      char buffer[256];
      const auto n = read(fd, buffer, sizeof buffer);
      // Reads one piece a turn and lets the main loop call again: 600 waiting bytes take three
      // turns, of 256, 256 and 88. A result of 0 is the end of the file and, like an error other
      // than EINTR, goes on to the release.
      if (n > 0 || (n < 0 && errno == EINTR)) return G_SOURCE_CONTINUE;
    }
    // Has to come before release(), which destroys the SourceId along with the entry.
    if (const auto it = ref.self->holds_.find(ref.id); it != ref.self->holds_.end())
      it->second.source.fired();  // removed by returning G_SOURCE_REMOVE
    ref.self->release(ref.id);
    return G_SOURCE_REMOVE;
  }

  // GIO also calls this if the sender had already left when the watch was set, so the hold of a
  // program that ended at once is released too. `ref` may be freed by release() and is not used
  // after it.
  static void on_holder_gone(GDBusConnection*, const gchar*, gpointer data) {
    const auto* ref = static_cast<HoldRef*>(data);
    ref->self->release(ref->id);
  }

  SchedulerHandlers handlers_;
  Ptr<GDBusConnection> connection_;
  guint registration_ = 0;
  std::map<std::uint64_t, Watched> holds_;
  std::uint64_t last_id_ = 0;
};

}  // namespace

Result<std::unique_ptr<SchedulerService>> SchedulerService::start(SchedulerHandlers handlers) {
  auto service = std::make_unique<Service>(std::move(handlers));
  // On failure `service` is destroyed on return, which closes the connection and undoes the
  // registration.
  if (const auto status = service->serve(); !status.ok())
    return Result<std::unique_ptr<SchedulerService>>::failure(status.error());
  return std::unique_ptr<SchedulerService>(std::move(service));
}

namespace {

constexpr int call_timeout_ms = 5000;

// Its calls to the bus block the calling thread, each for at most call_timeout_ms, that is 5
// seconds.
class Client final : public SchedulerClient {
 public:
  explicit Client(Ptr<GDBusConnection> connection) : connection_(std::move(connection)) {}

  bool running() override {
    // data() is passed as a C string here and in the calls below, so these constants must end in a
    // zero byte, as a string literal does.
    GVariantPtr reply(call_bus("NameHasOwner", g_variant_new("(s)", sb::bus_name.data())));
    // Stays FALSE when the call fails, so a bus that does not answer reads as not running.
    gboolean has = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &has);
    return has;
  }

  // Whether the bus could start the service on demand; a failed call counts as no.
  bool activatable() override {
    GVariantPtr reply(call_bus("ListActivatableNames", nullptr));
    if (!reply) return false;
    GVariantPtr names(g_variant_get_child_value(reply.get(), 0));
    for (const auto& name : array_of<std::string>(names.get(), "&s"))
      if (name == sb::bus_name) return true;
    return false;
  }

  Status start_detached(const std::string& program, int timeout_ms) override {
    // There is no G_SPAWN_SEARCH_PATH among the flags, so `program` has to be a path and is not
    // looked up in PATH.
    const gchar* argv[] = {program.c_str(), "--background", nullptr};
    GError* raw = nullptr;
    // Its own session, so that the terminal's end does not end it; nothing of its output is
    // the launch's.
    const auto flags = GSpawnFlags(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(
            nullptr, const_cast<gchar**>(argv), nullptr, flags, [](gpointer) { setsid(); }, nullptr,
            nullptr, &raw)) {
      const GErrorPtr error(raw);
      return Status::failure(error->message);
    }
    // Looks for the name on the bus, then sleeps 20 ms, until the time is up: with 1000 ms that is
    // at most 50 looks. steady_clock is not moved when the wall clock is set. A timeout of 0 fails
    // without a look, and a failure here does not stop the program that was started.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (running()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Status::failure("Dorvane did not start in time");
  }

  Result<sb::Dict> status() override {
    std::string why;
    // NO_AUTO_START keeps a mere question from starting the scheduler; schedule, cancel and hold
    // let the bus start it.
    GVariantPtr reply(call(properties_interface, "Get",
                           g_variant_new("(ss)", sb::interface_name.data(), status_property),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, nullptr, nullptr, why));
    if (!reply) return Result<sb::Dict>::failure(why);
    GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    GVariantPtr dict(g_variant_get_variant(boxed.get()));
    // No reply type was given to the call, so the type is checked here, before to_dict walks it
    // with a fixed format.
    if (!g_variant_is_of_type(dict.get(), G_VARIANT_TYPE("a{sv}")))
      return Result<sb::Dict>::failure("the Status property is not a dictionary");
    auto read = to_dict(dict.get());
    if (!read) return Result<sb::Dict>::failure("the Status property gives a key twice");
    return *read;
  }

  Status schedule(const sb::Dict& plan) override {
    std::string why;
    // "@a{sv}" takes the finished dictionary as it is, together with its floating reference.
    GVariantPtr reply(call(sb::interface_name.data(), "Schedule",
                           g_variant_new("(@a{sv})", from_dict(plan)), G_DBUS_CALL_FLAGS_NONE,
                           nullptr, nullptr, why));
    return reply ? Status{} : Status::failure(why);
  }

  Status cancel() override {
    std::string why;
    GVariantPtr reply(call(sb::interface_name.data(), "Cancel", nullptr, G_DBUS_CALL_FLAGS_NONE,
                           nullptr, nullptr, why));
    return reply ? Status{} : Status::failure(why);
  }

  // The returned descriptor stands for the hold, which ends when it is closed. The client has to
  // be kept as long, because the service also ends the hold when this connection leaves the bus.
  Result<UniqueFd> hold(const std::string& who, const std::string& why_held) override {
    std::string why;
    GUnixFDList* raw_fds = nullptr;
    GVariantPtr reply(call(sb::interface_name.data(), "Hold",
                           g_variant_new("(ss)", who.c_str(), why_held.c_str()),
                           G_DBUS_CALL_FLAGS_NONE, G_VARIANT_TYPE("(h)"), &raw_fds, why));
    const auto fds = Ptr<GUnixFDList>::adopt(raw_fds);
    if (!reply) return Result<UniqueFd>::failure(why);
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    GError* raw = nullptr;
    // g_unix_fd_list_get returns a duplicate, which the UniqueFd then owns; the list closes its
    // own copy.
    const int fd = fds ? g_unix_fd_list_get(fds.get(), index, &raw) : -1;
    if (fd < 0) {
      // Without a list there was no GLib error either, and the fixed text is used.
      const GErrorPtr error(raw);
      return Result<UniqueFd>::failure(error ? error->message
                                             : "the hold came without a descriptor");
    }
    return UniqueFd(fd);
  }

  // Tells of the latest failed call(): a success does not reset it, so it means something only
  // right after schedule, cancel, hold or status has failed.
  bool refused_as_given() const override { return refused_as_given_; }

 private:
  // Null on failure, with the reason dropped; the caller owns the reply.
  GVariant* call_bus(const char* method, GVariant* parameters) {
    return g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
  }

  // The caller owns the returned reply and the list put into `fds`. On null, `why` has the message
  // and refused_as_given_ says whether the service turned the arguments down.
  GVariant* call(const char* interface, const char* method, GVariant* parameters,
                 GDBusCallFlags flags, const GVariantType* reply_type, GUnixFDList** fds,
                 std::string& why) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection_.get(), sb::bus_name.data(), sb::object_path.data(), interface, method,
        parameters, reply_type, flags, call_timeout_ms, nullptr, fds, nullptr, &raw);
    if (!reply) {
      const GErrorPtr error(raw);
      refused_as_given_ = false;
      if (error && g_dbus_error_is_remote_error(error.get())) {
        // Read before the message is stripped below, since GIO may have to find the name in the
        // very prefix that the stripping removes.
        const GCharPtr name(g_dbus_error_get_remote_error(error.get()));
        refused_as_given_ =
            name && std::string_view(name.get()) == "org.freedesktop.DBus.Error.InvalidArgs";
      }
      if (error) g_dbus_error_strip_remote_error(error.get());
      why = error ? error->message : "no answer";
    }
    return reply;
  }

  Ptr<GDBusConnection> connection_;
  bool refused_as_given_ = false;
};

}  // namespace

// Succeeds as soon as the session bus is reached, whether or not the scheduler is there; running()
// tells that.
Result<std::unique_ptr<SchedulerClient>> SchedulerClient::connect() {
  std::string why;
  auto connection = connect_session_bus(why);
  if (!connection) return Result<std::unique_ptr<SchedulerClient>>::failure(why);
  return std::unique_ptr<SchedulerClient>(std::make_unique<Client>(std::move(connection)));
}

}  // namespace dorvane::shell
