// The page bridge and its permissions, called from real pages: which calls reach the host, the
// exact texts of refusals, events reaching only the windows that may listen, and pages of any
// other origin kept away from the host.

#include <gtest/gtest.h>

#include <functional>

#include "dorvane/shell/context.hpp"
#include "harness.hpp"

namespace dorvane::page_test {
namespace {

const std::string overlay_uri = std::string(shell::app_origin) + "/overlay.html";

// The address the window's web view shows.
std::string uri_of(shell::Window& window) {
  const char* uri = webkit_web_view_get_uri(Harness::get().view(window));
  return uri ? uri : "";
}

// Calls `command` with `args` from the window's page; "ok <answer>" or "rejected <text>".
std::string call_from(shell::Window& window, const std::string& command,
                      const nlohmann::json& args) {
  const std::string script = "try { return 'ok ' + JSON.stringify(await window.dorvane.invoke(" +
                             nlohmann::json(command).dump() + ", " + args.dump() +
                             ")); } catch (e) { return 'rejected ' + e; }";
  const auto answer = Harness::get().js(window, script);
  if (!answer.ok) return "script failed: " + answer.error;
  return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& h = Harness::get();
    ASSERT_TRUE(h.reload(*h.overlay()));
    ASSERT_TRUE(h.reload(*h.other()));
    h.recorder().clear();
  }
};

struct CallCase {
  const char* window;  // "overlay-main" or "other"
  const char* command;
  const char* args;  // JSON
  const char* answer;
  bool reaches_commands;  // the application's dispatcher is asked
};

TEST_F(Bridge, AnswersEachCallByItsNameWindowAndPermission) {
  // clang-format off
  const std::vector<CallCase> cases = {
      // The application's own commands are never checked against the permission table.
      {"overlay-main", "confirm_hibernate", "{}", "ok null", true},
      {"other", "confirm_hibernate", "{}", "ok null", true},
      // Names are matched exactly.
      {"overlay-main", "confirm_Shutdown", "{}", "rejected Command confirm_Shutdown not found", true},
      {"overlay-main", "confirm_shutdown ", "{}", "rejected Command confirm_shutdown  not found", true},
      {"other", "shutdown", "{}", "rejected Command shutdown not found", true},
      // Plug-in operations: only those granted to the overlay window, and only to it.
      {"overlay-main", "plugin:event|listen", R"({"event": "test-probe", "handler": 99})",
       "ok null", false},
      {"overlay-main", "plugin:window|set_title", R"({"title": "x"})",
       "rejected Command plugin:window|set_title not allowed by ACL", false},
      {"overlay-main", "plugin:shell|execute", R"({"program": "sh"})",
       "rejected Command plugin:shell|execute not allowed by ACL", false},
      {"overlay-main", "plugin:opener|open_path", R"({"path": "/etc/passwd"})",
       "rejected Command plugin:opener|open_path not allowed by ACL", false},
      {"other", "plugin:event|listen", R"({"event": "start-countdown", "handler": 1})",
       "rejected Command plugin:event|listen not allowed by ACL", false},
      {"other", "plugin:opener|open_url", R"({"url": "https://example.com/"})",
       "rejected Command plugin:opener|open_url not allowed by ACL", false},
      {"other", "plugin:window|set_title", R"({"title": "x"})",
       "rejected Command plugin:window|set_title not allowed by ACL", false},
  };
  // clang-format on
  auto& h = Harness::get();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " calls \"" + c.command + "\"");
    auto& window = std::string(c.window) == "other" ? *h.other() : *h.overlay();
    h.recorder().clear();
    EXPECT_EQ(call_from(window, c.command, nlohmann::json::parse(c.args)), c.answer);
    const auto calls = h.recorder().calls();
    if (c.reaches_commands) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].command, c.command);
      EXPECT_EQ(calls[0].window, c.window);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

// The shell answers a name the dispatcher declines, but a dispatcher that has answered already
// keeps its answer: the page's promise settles once, and the next call is answered as ever.
// A second answer would reach WebKit's reply after it is used up, which WebKit reports with a
// critical warning and otherwise ignores.
TEST_F(Bridge, ACallAnsweredAndThenDeclinedKeepsItsFirstAnswer) {
  auto& h = Harness::get();
  int criticals = 0;
  const guint handler = g_log_set_handler(
      nullptr, G_LOG_LEVEL_CRITICAL,
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
        ++*static_cast<int*>(count);
        ADD_FAILURE() << message;
      },
      &criticals);
  EXPECT_EQ(call_from(*h.overlay(), answered_then_declined, nlohmann::json::object()),
            "ok \"first\"");
  EXPECT_EQ(call_from(*h.overlay(), "confirm_hibernate", nlohmann::json::object()), "ok null");
  g_log_remove_handler(nullptr, handler);
  EXPECT_EQ(criticals, 0);
}

TEST_F(Bridge, OnlyTheOverlayWindowHearsHostEvents) {
  auto& h = Harness::get();
  auto& overlay = *h.overlay();
  auto& other = *h.other();
  // Each page asks to hear the event; only the overlay's page may.
  const std::string listen =
      "window.__heard = []; "
      "await window.dorvane.listen('status-changed', (e) => window.__heard.push(e.payload))"
      "  .catch(() => {}); return true;";
  for (auto* window : {&overlay, &other}) ASSERT_EQ(h.value(*window, listen), true);

  ASSERT_TRUE(h.app().emit("status-changed", "restart").ok());
  ASSERT_TRUE(h.app().emit("status-changed", nullptr).ok());
  ASSERT_TRUE(h.settle(overlay));
  ASSERT_TRUE(h.settle(other));
  EXPECT_EQ(h.value(overlay, "return window.__heard;"), nlohmann::json({"restart", nullptr}));
  EXPECT_EQ(h.value(other, "return window.__heard;"), nlohmann::json::array());

  // The other page's own inputs still reach the application's commands.
  ASSERT_TRUE(h.js(other, "document.getElementById('hibernate').click();").ok);
  ASSERT_TRUE(h.settle(other));
  const auto calls = h.recorder().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, "confirm_hibernate");
  EXPECT_EQ(calls[0].window, "other");
}

// Ways a document of another origin could get into a window: the page moving itself on, the
// host loading something else, and frames inside the page. None of them may replace the
// overlay page, and none may reach the application's commands.
struct ForeignCase {
  const char* name;
  std::string page_script;                   // run in the page, or
  std::function<void(WebKitWebView*)> host;  // done by the host
};

// A frame that tells the page it loaded, then tries the bridge's channel directly.
std::string frame(const std::string& attributes) {
  return "const f = document.createElement('iframe'); " + attributes + " document.body.append(f);";
}
constexpr const char* frame_body =
    "<script>parent.postMessage('loaded', '*'); "
    "window.webkit.messageHandlers.dorvane.postMessage("
    "JSON.stringify({ command: 'confirm_shutdown', args: {} }));</script>";

TEST_F(Bridge, NoDocumentOfAnotherOriginGetsIntoTheView) {
  const std::string srcdoc = nlohmann::json(frame_body).dump();
  const std::string data_uri = nlohmann::json(std::string("data:text/html,") + frame_body).dump();
  // clang-format off
  const std::vector<ForeignCase> cases = {
      {"location.href", "location.href = 'https://example.com/';", {}},
      {"location.assign file", "location.assign('file:///etc/passwd');", {}},
      {"look-alike host", "location.replace('dorvane://localhost.example.com/overlay.html');", {}},
      {"window.open in place", "window.open('https://example.com/', '_self');", {}},
      {"plain link", "const a = document.createElement('a'); a.href = 'https://example.com/'; "
                     "document.body.append(a); a.click();", {}},
      {"form post", "const form = document.createElement('form'); form.method = 'post'; "
                    "form.action = 'https://example.com/'; document.body.append(form); "
                    "form.submit();", {}},
      {"sandboxed frame", frame("f.sandbox = 'allow-scripts'; f.srcdoc = " + srcdoc + ";"), {}},
      {"data frame", frame("f.src = " + data_uri + ";"), {}},
      {"foreign frame", frame("f.src = 'https://example.com/';"), {}},
      {"host loads markup of another origin", "",
       [](WebKitWebView* v) { webkit_web_view_load_html(v, frame_body, "https://example.com/"); }},
      {"host loads markup without origin", "",
       [](WebKitWebView* v) { webkit_web_view_load_html(v, frame_body, nullptr); }},
      {"host loads a data address", "",
       [](WebKitWebView* v) { webkit_web_view_load_uri(v, "data:text/html,<p>elsewhere</p>"); }},
      {"host loads a file", "",
       [](WebKitWebView* v) { webkit_web_view_load_uri(v, "file:///etc/hostname"); }},
  };
  // clang-format on

  auto& h = Harness::get();
  auto& overlay = *h.overlay();
  ASSERT_TRUE(h.js(overlay,
                   "window.__stillHere = true; window.__framesLoaded = 0; "
                   "window.addEventListener('message', () => { window.__framesLoaded += 1; });")
                  .ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.recorder().clear();
    if (c.host) {
      c.host(h.view(overlay));
    } else {
      ASSERT_TRUE(h.js(overlay, c.page_script).ok) << c.page_script;
    }
    h.pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(uri_of(overlay), overlay_uri);
    EXPECT_EQ(h.value(overlay, "return [window.__stillHere === true, remaining, __framesLoaded];"),
              nlohmann::json({true, 15, 0}));
    ASSERT_TRUE(h.settle(overlay));
    EXPECT_TRUE(h.recorder().calls().empty());
  }
}

}  // namespace
}  // namespace dorvane::page_test
