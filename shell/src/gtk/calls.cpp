// Answers the page's calls: the permission check, the shell's own event operations, the
// plug-ins' operations and the application's commands.
#include <memory>

#include "dorvane/core/bridge_message.hpp"
#include "dorvane/core/links.hpp"
#include "gtk/application.hpp"
#include "gtk/window.hpp"

namespace dorvane::shell::gtk {
namespace {

using Answer = Result<nlohmann::json>;

// Settles the page's promise with JSON text or an error text; Reply lets it run once.
Reply replier(JSCContext* js, WebKitScriptMessageReply* reply) {
  auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                        webkit_script_message_reply_unref);
  auto context = Ptr<JSCContext>::ref(js);
  return [held, context](Answer answer) {
    if (answer) {
      const std::string text = answer.value().dump();
      const auto value = Ptr<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
      webkit_script_message_reply_return_value(held.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(held.get(), answer.error().c_str());
    }
  };
}

// "plugin:opener|open_url" -> ("opener", "open_url")
std::pair<std::string_view, std::string_view> split_plugin_name(std::string_view name) {
  name.remove_prefix(core::plugin_prefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return {name, {}};
  return {name.substr(0, bar), name.substr(bar + 1)};
}

bool handle_event_operation(WebWindow& window, std::string_view operation, Invoke& call) {
  const auto event = call.args.find("event");
  if (event == call.args.end() || !event->is_string()) return false;
  const auto& name = event->get_ref<const std::string&>();
  if (operation == "listen") {
    const auto id = call.args.find("handler");
    if (id == call.args.end() || !id->is_number_integer()) return false;
    window.listen(name, id->get<std::int64_t>());
  } else if (operation == "unlisten") {
    const auto id = call.args.find("eventId");
    if (id == call.args.end() || !id->is_number_integer()) return false;
    window.unlisten(name, id->get<std::int64_t>());
  } else {
    return false;
  }
  call.reply(nlohmann::json(nullptr));
  return true;
}

}  // namespace

void GtkApp::handle_call(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  Reply answer = replier(jsc_value_get_context(value), reply);
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup(""));
  const std::string message = text.get();

  auto parsed = core::parse_bridge_message(message);
  if (!parsed) {
    answer(Answer::failure(std::string(core::malformed_bridge_message)));
    return;
  }
  const std::string name = parsed->command;
  // From here on the call holds the one answer; each step below answers through it.
  Invoke call{name,           std::move(parsed->args), *this,
              window.label(), window.label(),          std::move(answer)};

  // Only pages of our own origin reach the host at all, the application's commands included.
  // The view's address stands for the calling frame's: navigation to any other origin, in a
  // frame too, is refused before a page of it could load (see window.cpp).
  const char* uri = window.web_view() ? webkit_web_view_get_uri(window.web_view()) : nullptr;
  const bool local = uri && core::is_same_origin(uri, app_origin);
  if (auto refusal =
          core::refuse_call(permissions_, {name, call.window_label, call.webview_label, local})) {
    call.reply(Answer::failure(std::move(*refusal)));
    return;
  }

  // A handler that declines a name it has answered already changes nothing: the answer is used.
  if (!name.starts_with(core::plugin_prefix)) {
    if (!parts_.dispatcher || !parts_.dispatcher(call))
      call.reply(Answer::failure(core::command_not_found(name)));
    return;
  }

  const auto [module, operation] = split_plugin_name(name);
  bool handled = false;
  if (module == "event") {
    handled = handle_event_operation(window, operation, call);
  } else {
    for (auto& plugin : parts_.plugins)
      if (plugin->name() == module) handled = plugin->handle(operation, call);
  }
  if (!handled) call.reply(Answer::failure(core::command_not_found(name)));
}

}  // namespace dorvane::shell::gtk
