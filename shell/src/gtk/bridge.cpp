#include "gtk/bridge.hpp"

#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {
namespace {

// `invoke` answers with a promise of the host's JSON answer, rejected with the error text;
// `listen` registers a handler that receives {event, id, payload}.
constexpr const char* bridge_script = R"js(
(() => {
  const channel = window.webkit.messageHandlers.)js" BRIDGE_HANDLER R"js(;
  const handlers = new Map();
  let nextId = 1;

  const invoke = (command, args = {}) =>
    channel.postMessage(JSON.stringify({ command, args })).then(
      (answer) => JSON.parse(answer),
      (error) => Promise.reject(typeof error === 'string' ? error : String(error && error.message)));

  const unlisten = (event, id) => {
    handlers.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  };

  const listen = (event, handler) => {
    const id = nextId++;
    handlers.set(id, { event, handler });
    return invoke('plugin:event|listen', { event, handler: id }).then(
      () => () => unlisten(event, id),
      (error) => { handlers.delete(id); return Promise.reject(error); });
  };

  const deliver = (event, payload) => {
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (error) { console.error(error); }
    }
  };

  Object.defineProperty(window, 'dorvane', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
  });
})();
)js";

}  // namespace

void add_start_script(WebKitUserContentManager* content, const std::string& source) {
  const Unique<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

void install_bridge(WebKitUserContentManager* content, const std::vector<std::string>& scripts) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER,
                                                                         nullptr);
  add_start_script(content, bridge_script);
  for (const auto& script : scripts) add_start_script(content, script);
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  const nlohmann::json name = std::string(event);
  // ensure_ascii keeps U+2028 and friends out of the script text.
  return "window.dorvane.__deliver(" + name.dump(-1, ' ', true) + ", " +
         payload.dump(-1, ' ', true) + ")";
}

bool is_valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (char c : event) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace dorvane::shell::gtk
