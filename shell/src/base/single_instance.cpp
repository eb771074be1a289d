#include "dorvane/shell/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/hand_off.hpp"
#include "dorvane/core/bus_names.hpp"
#include "dorvane/shell/context.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* introspection_xml =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// RequestName's flags word and answers.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 exists = 3;
constexpr guint32 already_owner = 4;

// The process's own command line, as the kernel has it.
std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), {}};
  return split_command_line(raw);
}

// Empty when the folder is gone.
std::string working_directory() {
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  if (error) return {};
  return cwd;
}

// Null without a bus; why does not matter to either side of the hand-off.
Ptr<GDBusConnection> connect_session_bus() {
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return {};
  return Ptr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

class SingleInstance final : public Plugin {
 public:
  explicit SingleInstance(SingleInstanceCallback callback) : callback_(std::move(callback)) {}

  ~SingleInstance() override { stop_serving(); }

  std::string_view name() const override { return "single-instance"; }

  Status initialize(const Context& context) override {
    bus_name_ = core::single_instance_bus_name(context.identity.identifier);
    object_path_ = core::single_instance_object_path(bus_name_);

    // The object is served on a context of its own, run by a thread of its own.
    context_.reset(g_main_context_new());
    g_main_context_push_thread_default(context_.get());
    const bool primary = claim();
    g_main_context_pop_thread_default(context_.get());

    if (primary) {
      if (connection_) serve();
      return {};
    }
    hand_over();
    std::fflush(nullptr);
    std::exit(0);
  }

  // Whatever the first launch asked for has been done by the set-up: the calls held until now
  // follow it, in the order they came, and only then is each answered. The lock is held while
  // they are given on, so that a call coming meanwhile on the serving thread waits behind them.
  void ready(App& app) override {
    std::vector<HeldCall> given;
    {
      const std::lock_guard lock(mutex_);
      for (auto& call : held_) callback_(app, std::move(call.argv), std::move(call.cwd));
      given.swap(held_);
      app_ = &app;
    }
    for (auto& call : given)
      g_dbus_method_invocation_return_value(call.invocation.release(), nullptr);
  }

  void on_exit() override {
    if (connection_ && owns_name_) {
      // A failure is of no consequence: the bus frees the name with the connection anyway.
      const GVariantPtr reply(g_dbus_connection_call_sync(
          connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
      owns_name_ = false;
    }
    stop_serving();
  }

 private:
  // True when this process is the primary (with or without a name), false for a later launch.
  // Why a step failed plays no part: each failure makes a primary that serves less.
  bool claim() {
    connection_ = connect_session_bus();
    if (!connection_) return true;  // no bus: a primary that serves nothing

    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &SingleInstance::on_method_call, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(connection_.get(), object_path_.c_str(),
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    if (!registration_) {
      connection_.reset();
      return true;
    }

    const GVariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply) {
      drop_connection();
      return true;
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);

    if (answer == primary_owner || answer == already_owner) {
      owns_name_ = true;
      return true;
    }
    if (answer != exists) {
      drop_connection();
      return true;
    }
    // A later launch: the connection that asked for the name carries the hand-off too, so that
    // handing over costs one connection to the bus, as any single call does.
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    registration_ = 0;
    return false;
  }

  void drop_connection() {
    if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
    registration_ = 0;
    connection_.reset();
  }

  void serve() {
    loop_.reset(g_main_loop_new(context_.get(), FALSE));
    // Both outlive the thread: stop_serving joins it before letting them go.
    thread_ = std::thread([context = context_.get(), loop = loop_.get()] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }

  void stop_serving() {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_.get());
      thread_.join();
    }
    loop_.reset();
    refuse_held();
    if (connection_) drop_connection();
    context_.reset();
  }

  // The application ends before it was ready (its set-up failed): what was held will not be
  // done, and its callers are told so rather than left waiting for an answer.
  void refuse_held() {
    std::vector<HeldCall> refused;
    {
      const std::lock_guard lock(mutex_);
      refused.swap(held_);
    }
    for (auto& call : refused)
      g_dbus_method_invocation_return_error(call.invocation.release(), G_DBUS_ERROR,
                                            G_DBUS_ERROR_FAILED,
                                            "the application ended before it was ready");
  }

  // A later launch: tell the running process, whatever comes back.
  void hand_over() {
    auto connection = std::move(connection_);
    if (!connection) connection = connect_session_bus();
    if (!connection) return;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), bus_name_.c_str(), object_path_.c_str(),
        std::string(core::single_instance_interface).c_str(),
        std::string(core::single_instance_method).c_str(),
        hand_off_parameters(command_line(), working_directory()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, hand_off_timeout_ms, nullptr, nullptr));
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<SingleInstance*>(self_ptr);
    auto hand_off =
        g_strcmp0(method, "ExecuteCallback") == 0 ? read_hand_off(parameters) : std::nullopt;
    if (!hand_off) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "ExecuteCallback takes (as argv, s cwd)");
      return;
    }

    {
      // Before the set-up has run there is nothing to act on yet, and the first launch's own
      // request must come first: the call waits, unanswered, until ready().
      const std::lock_guard lock(self->mutex_);
      if (!self->app_) {
        self->held_.push_back({std::move(hand_off->argv), std::move(hand_off->cwd),
                               Ptr<GDBusMethodInvocation>::adopt(invocation)});
        return;
      }
      self->callback_(*self->app_, std::move(hand_off->argv), std::move(hand_off->cwd));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // A hand-off taken in before the application was ready, with the call it came by.
  struct HeldCall {
    std::vector<std::string> argv;
    std::string cwd;
    Ptr<GDBusMethodInvocation> invocation;  // answered exactly once, by ready() or refuse_held()
  };

  SingleInstanceCallback callback_;
  std::string bus_name_;
  std::string object_path_;
  GMainContextPtr context_;
  GMainLoopPtr loop_;
  std::thread thread_;
  Ptr<GDBusConnection> connection_;
  guint registration_ = 0;
  bool owns_name_ = false;
  std::mutex mutex_;    // guards the two below, between the serving thread and the event loop
  App* app_ = nullptr;  // set once ready
  std::vector<HeldCall> held_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SingleInstanceCallback callback) {
  return std::make_unique<SingleInstance>(std::move(callback));
}

}  // namespace dorvane::shell
