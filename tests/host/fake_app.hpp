#pragma once
// A recording stand-in for the window shell's application handle. Every window operation and
// every emitted event goes into one log, in the order it was asked for and from any thread, so
// a test can compare what the program did with what it should have done, step by step.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/context.hpp"
#include "overlay.hpp"
#include "restart_into.hpp"
#include "support.hpp"
#include "system_watch.hpp"

namespace dorvane::test {

// A power request of these tests must never reach a real desktop's session manager, which would
// end the session of whoever runs them, nor a real login manager.
inline const bool no_real_buses = [] {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dorvane-tests/session-bus", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/dorvane-tests/system-bus", 1);
  return true;
}();

// One operation as the shell was asked for it. `target` is the window's label, or "app" for an
// event; `text` is the script of "eval" or the event name of "emit".
struct Call {
  std::string target;
  // "show", "hide", "focus", "eval", "load", "end", "let_go", "take_back" or "emit"
  std::string op;
  std::string text;
  nlohmann::json payload;

  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.target << "." << call.op;
  if (!call.text.empty()) out << "(" << call.text << ")";
  if (call.op == "emit") out << " payload " << call.payload.dump();
  return out;
}

inline Call window_call(std::string label, std::string op, std::string text = {}) {
  return {std::move(label), std::move(op), std::move(text), nullptr};
}

inline Call emit_call(std::string event, nlohmann::json payload) {
  return {"app", "emit", std::move(event), std::move(payload)};
}

class FakeApp;

class FakeWindow : public shell::Window {
 public:
  FakeWindow(FakeApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void eval(std::string script) override;
  void load_page() override;
  void end_page() override;
  void rest() override;
  void let_go() override;
  void take_back() override;

  bool visible() const;

 private:
  friend class FakeApp;
  FakeApp& app_;
  std::string label_;
  bool visible_ = false;  // guarded by the app's mutex
};

class FakeApp : public shell::App {
 public:
  // What the monitor queries answer. `primary` unset means "no primary monitor";
  // `primary_fails` makes that query an error; `monitors` unset makes the list query an error.
  std::optional<core::Monitor> primary = core::Monitor{0, 0, 1920, 1080, 1.0};
  bool primary_fails = false;
  std::optional<std::vector<core::Monitor>> monitors =
      std::vector<core::Monitor>{{0, 0, 1920, 1080, 1.0}};

  // Makes building a window fail.
  bool build_fails = false;

  // The overlay with the modules that follow its showings, as run.cpp wires them. A test that
  // wants "Restart into…" registers its state.
  explicit FakeApp(bool with_overlay_control = true) {
    if (with_overlay_control) {
      manage_overlay(states_);
      manage_system_watch(states_);
      // The system is asked nothing: a test answers the readings it wants answered.
      state<SystemWatch>()->read = [this](bool with_abilities, auto done) {
        readings.push_back({with_abilities, std::move(done)});
      };
      follow_showings_with_system_watch(*this);
      follow_showings_with_restart_into(*this);
    }
  }

  // The readings of what the system says, in the order asked for, each waiting for its answer.
  struct Reading {
    bool with_abilities;
    std::function<void(shell::PowerInfo)> answer;
  };
  std::vector<Reading> readings;

  OverlayNow overlay() { return overlay_now(*this); }

  // Waits until the power request asked for last has run to its end, whichever way it went
  // down, and every program started so far has ended, so a fake's log is complete.
  bool settle() {
    return pump_until([this] { return !any_running_child() && !overlay().request; });
  }

  // The overlay as the shell reports it: page loaded, window on screen. Needs a built overlay.
  void page_ready() { built().front().on_page_ready(); }
  void window_shown() { built().front().on_shown(); }
  void page_lost() { built().front().on_page_lost(); }

  // A window that exists as if it had been built earlier.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto window = std::make_shared<FakeWindow>(*this, label);
    windows_[label] = window;
    return window;
  }

  std::shared_ptr<FakeWindow> window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  std::size_t window_count() {
    std::lock_guard lock(mutex_);
    return windows_.size();
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  std::vector<shell::WindowSettings> built() {
    std::lock_guard lock(mutex_);
    return built_;
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }
  int build_attempts() {
    std::lock_guard lock(mutex_);
    return build_attempts_;
  }

  // shell::App

  const shell::Context& context() const override { return context_; }
  shell::StateMap& states() override { return states_; }

  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return nullptr;
    return it->second;
  }

  shell::Result<std::optional<core::Monitor>> primary_monitor() override {
    using R = shell::Result<std::optional<core::Monitor>>;
    if (primary_fails) return R::failure("the primary monitor cannot be queried");
    return R(primary);
  }

  shell::Result<std::vector<core::Monitor>> available_monitors() override {
    using R = shell::Result<std::vector<core::Monitor>>;
    if (!monitors) return R::failure("the monitors cannot be listed");
    return R(*monitors);
  }

  shell::Result<std::shared_ptr<shell::Window>> build_window(
      const shell::WindowSettings& settings) override {
    using R = shell::Result<std::shared_ptr<shell::Window>>;
    std::lock_guard lock(mutex_);
    ++build_attempts_;
    if (build_fails) return R::failure("the window cannot be built");
    built_.push_back(settings);
    auto window = std::make_shared<FakeWindow>(*this, settings.label);
    window->visible_ = settings.visible;
    windows_[settings.label] = window;
    return R(std::shared_ptr<shell::Window>(window));
  }

  shell::Status emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(emit_call(std::string(event), payload));
    return {};
  }

  shell::Status make_tray(shell::TrayIconSpec) override { return {}; }
  shell::Status update_tray(shell::Menu, std::string, std::string) override { return {}; }

  void post(std::function<void()> work) override { work(); }

  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    timers_[++last_timer_] = {delay, std::move(work)};
    return last_timer_;
  }
  void stop_timer(TimerId id) override {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
  }
  std::size_t pending_timers(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        timers_.begin(), timers_.end(), [&](const auto& t) { return t.second.first == delay; }));
  }
  // Fires the pending timer of that delay, as if it had run out.
  bool fire_timer(std::chrono::milliseconds delay) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first != delay) continue;
        work = std::move(it->second.second);
        timers_.erase(it);
        break;
      }
    }
    if (!work) return false;
    work();
    return true;
  }

  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  [[noreturn]] void run() override { std::abort(); }

 private:
  friend class FakeWindow;

  void record(FakeWindow& window, std::string op, std::string text = {}) {
    std::lock_guard lock(mutex_);
    if (op == "show") window.visible_ = true;
    if (op == "hide") window.visible_ = false;
    calls_.push_back(window_call(window.label_, std::move(op), std::move(text)));
  }

  shell::Context context_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::vector<Call> calls_;
  std::vector<shell::WindowSettings> built_;
  std::vector<int> exit_codes_;
  int build_attempts_ = 0;
  std::map<TimerId, std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
  TimerId last_timer_ = 0;
  // Last, so that it goes first: the modules' states stop their timers as they go.
  shell::StateMap states_;
};

inline void FakeWindow::show() { app_.record(*this, "show"); }
inline void FakeWindow::hide() { app_.record(*this, "hide"); }
inline void FakeWindow::set_focus() { app_.record(*this, "focus"); }
inline void FakeWindow::eval(std::string script) { app_.record(*this, "eval", std::move(script)); }
inline void FakeWindow::load_page() { app_.record(*this, "load"); }
inline void FakeWindow::end_page() { app_.record(*this, "end"); }
// As the shell does, the window is gone once put to rest.
inline void FakeWindow::rest() {
  app_.record(*this, "rest");
  std::lock_guard lock(app_.mutex_);
  app_.windows_.erase(label_);
}
inline void FakeWindow::let_go() { app_.record(*this, "let_go"); }
inline void FakeWindow::take_back() { app_.record(*this, "take_back"); }
inline bool FakeWindow::visible() const {
  std::lock_guard lock(app_.mutex_);
  return visible_;
}

// What showing and hiding the overlay do to its window and page, in order.
inline std::vector<Call> showing() {
  return {window_call("overlay-main", "show"), window_call("overlay-main", "focus")};
}

// With the showing it is for and the countdown's length, 15 seconds unless the showing asked
// for another.
inline Call starting(const std::string& word, std::uint64_t showing = 1, int seconds = 15) {
  return window_call("overlay-main", "eval",
                     "startCountdown(\"" + word + "\", " + std::to_string(showing) + ", " +
                         std::to_string(seconds) + ")");
}

inline std::vector<Call> hiding() {
  return {window_call("overlay-main", "hide"),
          window_call("overlay-main", "eval", "resetCountdown()")};
}

}  // namespace dorvane::test
