#pragma once
// One real application for the whole test program: the GTK/WebKit shell built from the
// program's own context and page files, the link opener, a dispatcher that records the page's
// commands, and a clock in every page that the tests advance by hand.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dorvane/shell/app.hpp"

namespace dorvane::page_test {

// A command as it reached the dispatcher.
struct Call {
  std::string command;
  std::string window;
  nlohmann::json args;
};

// A name the recorder answers and then declines, as a faulty dispatcher might.
inline constexpr const char* answered_then_declined = "answered_then_declined";

// Answers every command with null, or with an error text for the names it is told to fail.
class Recorder {
 public:
  bool dispatch(shell::Invoke& call);

  std::vector<Call> calls() const;
  std::vector<std::string> names() const;
  void clear();
  void fail_all(bool fail);

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  bool fail_all_ = false;
};

// What a script evaluated in a page gave back: its value as JSON, or the exception's text.
struct JsAnswer {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

class Harness {
 public:
  // Built on first use; lives until the process ends.
  static Harness& get();

  shell::App& app() { return *app_; }
  Recorder& recorder() { return recorder_; }
  std::shared_ptr<shell::Window> overlay() { return overlay_; }
  // A second window with the same page under a label the permissions do not name.
  std::shared_ptr<shell::Window> other() { return other_; }

  // Runs the default main context until `done` holds; false when `timeout` passed first.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void pump_for(std::chrono::milliseconds duration);

  // Runs `body` as the body of an async function in the window's page and waits for it.
  JsAnswer js(shell::Window& window, const std::string& body);
  // As `js`, but a failure of the script fails the test and yields null.
  nlohmann::json value(shell::Window& window, const std::string& body);

  // Loads the page again from the start and waits until its script has run and its listeners
  // are registered with the host; the page's clock then reads zero.
  bool reload(shell::Window& window);
  // Returns once every call the page sent before has been answered by the host.
  bool settle(shell::Window& window);

  WebKitWebView* view(shell::Window& window);
  // Returns once the overlay's web view has the size of the card as the page lays it out now
  // (no larger than the window); false when it does not follow within a few seconds.
  bool fitted(shell::Window& window);

 private:
  Harness();

  Recorder recorder_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<shell::Window> overlay_;
  std::shared_ptr<shell::Window> other_;
};

// The overlay's page loaded afresh and counting down a power-off, as the host shows it, with
// nothing recorded yet.
class CountingOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& h = Harness::get();
    ASSERT_TRUE(h.reload(*h.overlay()));
    h.overlay()->eval("startCountdown('shutdown')");
    h.recorder().clear();
  }

  // What the user does, through the page's own script.
  void user(const std::string& script) {
    ASSERT_TRUE(Harness::get().js(*Harness::get().overlay(), script).ok) << script;
  }
};

}  // namespace dorvane::page_test
