// The page scheme of an application made without its page-file table: every request is answered
// with the not-found answer (500), and the program goes on.

#include <gtest/gtest.h>

#include "context.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/gtk_access.hpp"
#include "harness.hpp"

namespace dorvane::page_test {
namespace {

TEST(PageScheme, WithoutPageFilesEveryRequestIsAnswered500) {
  auto& h = Harness::get();  // The display, and the program's own application beside this one.
  auto context = make_context();
  ASSERT_TRUE(context);
  context.value().assets = nullptr;
  auto app = shell::Builder().build(std::move(context.value()));
  ASSERT_TRUE(app) << app.error();

  shell::WindowSettings settings;
  settings.label = "without-page-files";
  settings.page = "overlay.html";
  settings.title = "Without page files";
  settings.visible = false;
  auto window = app.value()->build_window(settings);
  ASSERT_TRUE(window) << window.error();
  WebKitWebView* view = shell::web_view_of(*window.value());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(h.pump_until([&] { return !webkit_web_view_is_loading(view); }));

  WebKitWebResource* page = webkit_web_view_get_main_resource(view);
  ASSERT_NE(page, nullptr);
  WebKitURIResponse* response = webkit_web_resource_get_response(page);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(webkit_uri_response_get_status_code(response), 500u);
  // The program's own application still serves its page.
  EXPECT_EQ(h.value(*h.overlay(), "return typeof startCountdown;"), "function");
}

}  // namespace
}  // namespace dorvane::page_test
