#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "context.hpp"
#include "dorvane/core/commands.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/overlay_action.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/gtk_access.hpp"
#include "dorvane/shell/opener.hpp"
#include "overlay.hpp"

namespace dorvane::page_test {
namespace {

// Replaces the page's timers before any of its scripts run. The page looks its timers up on
// the global object when it calls them, so it gets these; they fire only when a test moves
// `__clock` on, in due order, each at its own time.
constexpr const char* fake_clock_script = R"js(
(() => {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const add = (fn, ms, args, repeat) => {
    const id = nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    timers.set(id, { due: now + delay, delay, fn, args, repeat });
    return id;
  };
  const clear = (id) => { timers.delete(id); };
  window.setTimeout = (fn, ms, ...args) => add(fn, ms, args, false);
  window.setInterval = (fn, ms, ...args) => add(fn, ms, args, true);
  window.clearTimeout = clear;
  window.clearInterval = clear;
  window.__clock = {
    get now() { return now; },
    get pending() { return timers.size; },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        // Timers due at the same moment fire in the order they were set, as in a browser.
        let nextTimer = null;
        let nextKey = 0;
        for (const [id, timer] of timers) {
          if (timer.due <= end && (!nextTimer || timer.due < nextTimer.due)) {
            nextTimer = timer;
            nextKey = id;
          }
        }
        if (!nextTimer) break;
        now = nextTimer.due;
        if (nextTimer.repeat) nextTimer.due += Math.max(1, nextTimer.delay);
        else timers.delete(nextKey);
        nextTimer.fn(...nextTimer.args);
      }
      now = end;
      return now;
    },
  };
})();
)js";

// Set on a page that is about to be replaced, so the wait can tell the new one from it.
constexpr std::string_view stale_page_marker = "__dorvanePageTestStale";

struct Pending {
  bool done = false;
  JsAnswer answer;
};

void on_js_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    pending->answer.error = error ? error->message : "no value";
    if (error) g_error_free(error);
  } else {
    pending->answer.ok = true;
    if (!jsc_value_is_undefined(value)) {
      gchar* json = jsc_value_to_json(value, 0);
      if (json) {
        pending->answer.value = nlohmann::json::parse(json, nullptr, false);
        g_free(json);
      }
    }
    g_object_unref(value);
  }
  pending->done = true;
}

}  // namespace

bool Recorder::dispatch(shell::Invoke& call) {
  bool fail;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({call.command, call.window_label, call.args});
    fail = fail_all_;
  }
  if (call.command == answered_then_declined) {
    call.reply(nlohmann::json("first"));
    return false;
  }
  // Unknown names go back to the shell, which answers them as the program does.
  if (!core::command_from_name(call.command)) return false;
  if (fail)
    call.reply(shell::Result<nlohmann::json>::failure(call.command + " failed"));
  else
    call.reply(nlohmann::json(nullptr));
  return true;
}

std::vector<Call> Recorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> Recorder::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& call : calls_) names.push_back(call.command);
  return names;
}

void Recorder::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void Recorder::fail_all(bool fail) {
  std::lock_guard lock(mutex_);
  fail_all_ = fail;
}

Harness& Harness::get() {
  static Harness* harness = new Harness();
  return *harness;
}

Harness::Harness() {
  // Outside the desktop box a clicked link would reach the real URL opener.
  if (!std::getenv("DORVANE_RECORD_DIR"))
    throw std::runtime_error("run this program inside tests/with-desktop.sh");

  // Keeps every wait short when nothing else wakes the loop.
  g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);

  // The page's texts in the language the environment asks for, from the build's catalogues.
  core::use_translations(DORVANE_BUILD_LOCALEDIR);
  auto context = make_context();
  if (!context) throw std::runtime_error(context.error());
  context.value().page_scripts.push_back([] { return std::string(fake_clock_script); });

  shell::Builder builder;
  builder.plugin(shell::opener(/*intercept_links=*/true))
      .invoke_handler([this](shell::Invoke& call) { return recorder_.dispatch(call); });
  auto app = std::move(builder).build(std::move(context.value()));
  if (!app) throw std::runtime_error("the application could not be built: " + app.error());
  app_ = std::move(app.value());

  // The program's own overlay window, shown as `show_overlay` would show it.
  create_overlay_windows(*app_);
  overlay_ = app_->get_window(overlay_label);
  if (!overlay_) throw std::runtime_error("no overlay window");
  overlay_->show();

  shell::WindowSettings settings;
  settings.label = "other";
  settings.page = "overlay.html";
  settings.title = "Other";
  settings.width = 480;
  settings.height = 640;
  auto other = app_->build_window(settings);
  if (!other) throw std::runtime_error("no second window: " + other.error());
  other_ = other.value();

  for (auto* window : {overlay_.get(), other_.get()})
    if (!pump_until([&] { return !webkit_web_view_is_loading(view(*window)); }))
      throw std::runtime_error("the page of " + window->label() + " did not load");
}

WebKitWebView* Harness::view(shell::Window& window) { return shell::web_view_of(window); }

bool Harness::fitted(shell::Window& window) {
  GtkWidget* web_view = GTK_WIDGET(view(window));
  GtkWidget* top = GTK_WIDGET(shell::gtk_window_of(window));
  if (!web_view || !top) return false;
  return pump_until(
      [&] {
        // Laid out for the room the window has told it of, which comes with the page's first
        // report of its size: a card measured before then may be laid out for a taller screen.
        const auto card = js(window,
                             "const box = document.querySelector('.card').getBoundingClientRect();"
                             "const room = document.documentElement.style"
                             ".getPropertyValue('--room-height');"
                             "return [Math.ceil(box.width), Math.ceil(box.height), room !== '',"
                             " innerWidth, innerHeight];");
        if (!card.ok || !card.value[2].get<bool>()) return false;
        const int width = std::min(card.value[0].get<int>(), gtk_widget_get_allocated_width(top));
        const int height = std::min(card.value[1].get<int>(), gtk_widget_get_allocated_height(top));
        // The web process hears of a new size after the view has it: the page's own viewport
        // is the last to follow.
        return gtk_widget_get_allocated_width(web_view) == width &&
               gtk_widget_get_allocated_height(web_view) == height &&
               card.value[3].get<int>() == width && card.value[4].get<int>() == height;
      },
      std::chrono::seconds(5));
}

bool Harness::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void Harness::pump_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() >= until; }, duration * 2);
}

JsAnswer Harness::js(shell::Window& window, const std::string& body) {
  WebKitWebView* web_view = view(window);
  if (!web_view) return {false, nullptr, "the window has no web view"};
  // Heap-held: a callback that comes after a timeout must still find it.
  auto* pending = new Pending();
  webkit_web_view_call_async_javascript_function(web_view, body.c_str(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr,
                                                 nullptr, nullptr, on_js_finished, pending);
  if (!pump_until([&] { return pending->done; })) return {false, nullptr, "script timed out"};
  JsAnswer answer = std::move(pending->answer);
  delete pending;
  return answer;
}

nlohmann::json Harness::value(shell::Window& window, const std::string& body) {
  auto answer = js(window, body);
  EXPECT_TRUE(answer.ok) << "script failed: " << answer.error << "\n" << body;
  return answer.ok ? answer.value : nlohmann::json();
}

bool Harness::reload(shell::Window& window) {
  const std::string marker(stale_page_marker);
  if (!js(window, "window." + marker + " = true;").ok) return false;
  // Loaded afresh by address, so this also brings back a window that was shown something else.
  const std::string page = std::string(shell::app_origin) + "/overlay.html";
  webkit_web_view_load_uri(view(window), page.c_str());
  const std::string ready = "return !window." + marker +
                            " && document.readyState === 'complete'"
                            " && typeof startCountdown === 'function';";
  const bool loaded = pump_until([&] {
    if (webkit_web_view_is_loading(view(window))) return false;
    auto answer = js(window, ready);
    return answer.ok && answer.value == true;
  });
  return loaded && settle(window);
}

bool Harness::settle(shell::Window& window) {
  // Calls of one page reach the host in the order sent; answering this one means the earlier
  // ones have all been handled. A refusal is an answer too: windows that may not unlisten
  // settle the same way.
  auto answer = js(window,
                   "await window.dorvane.invoke('plugin:event|unlisten', "
                   "{ event: 'settle', eventId: 0 }).catch(() => {}); return true;");
  return answer.ok && answer.value == true;
}

}  // namespace dorvane::page_test
