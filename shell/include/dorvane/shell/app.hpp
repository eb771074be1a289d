#pragma once
// The application handle and its windows, as the program sees them. The implementation lives
// in the user-interface module, which is loaded only by the primary process.

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorvane/core/geometry.hpp"
#include "dorvane/shell/result.hpp"
#include "dorvane/shell/state.hpp"
#include "dorvane/shell/tray.hpp"

namespace dorvane::shell {

struct Context;

// A window with its web view, found by label.
struct WindowSettings {
  std::string label;
  std::string page;  // application-relative address, "overlay.html"
  std::string title;
  double x = 0, y = 0, width = 800, height = 600;  // logical units
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  // Not acted on: whether a new window takes the focus is the window manager's choice, and
  // set_focus asks for it when it is wanted.
  bool focused = true;

  // What happens to the window and its page, each reported on the event-loop thread.
  // The page has loaded and can take input: the first time, and after every fresh load.
  std::function<void()> on_page_ready;
  // The page's web process is gone, or its load failed. Unset, the page is loaded again at once.
  std::function<void()> on_page_lost;
  // While the window is shown, its page, loaded or still loading, stopped answering (false), or
  // answers again (true).
  std::function<void(bool)> on_responsive;
  // The window is on screen for a showing: after each show(), once its page can paint or it has
  // waited long enough for it.
  std::function<void()> on_shown;
  // Esc pressed in the window, or on a monitor it dims. Set, the window takes the key before its
  // page, whatever state the page is in; unset, the page gets it.
  std::function<void()> on_escape;
  // The desktop asked to close the window (Alt+F4, its window list). Set, the window stays and
  // this runs instead; unset, the window is destroyed.
  std::function<void()> on_close_request;
  // The compositor took away the surface that covers a monitor (its output went). The window
  // stays, hidden; show() puts it up again.
  std::function<void()> on_surface_closed;
  // Covers a whole monitor, above every other window and with the keyboard while shown, by
  // whatever means the desktop offers: the monitor at the window's position when it is built,
  // and at each showing the primary monitor of that moment (the first listed when none is).
  // While shown, every other monitor is dimmed alike, and monitors added, removed or made
  // primary are followed.
  bool cover_monitor = false;
  // Set on a window that covers a monitor: the page shows only the element this selector names
  // (the first it matches), the web view is sized to it and centred as the page would centre it,
  // and the window dims the monitor around it as it dims the others. The rest of the page is
  // not seen.
  std::string fit_to;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Each takes effect on the event-loop thread: at once there, otherwise queued in order. None
  // can fail: on a window that is gone, each does nothing.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void eval(std::string script) = 0;
  // Loads the page again into a fresh web process.
  virtual void load_page() = 0;
  // Ends the page's web process; on_page_lost follows.
  virtual void end_page() = 0;
  // Gives back what the hidden window and its page hold: the window goes, with the web
  // processes it started, and none of its callbacks is called. The label is free again for a
  // window built afresh.
  virtual void rest() = 0;
  // While shown: gives up its place above other windows and the keyboard, so that a window of
  // the system's (a password prompt) can be seen and typed into; take_back() or show() undoes it.
  virtual void let_go() = 0;
  virtual void take_back() = 0;
};

// The one answer a call of the page gets: a JSON value, or an error text. It cannot be copied,
// and answering uses it up, so whoever holds it, a call is answered at most once; a later answer
// is dropped.
class Reply {
 public:
  using Answer = Result<nlohmann::json>;

  Reply() = default;
  template <class Send>
  requires(!std::same_as<std::remove_cvref_t<Send>, Reply> && std::invocable<Send&, Answer>)
      Reply(Send&& send)
      : send_(std::forward<Send>(send)) {}
  Reply(Reply&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept {
    send_ = std::exchange(other.send_, nullptr);
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void operator()(Answer answer) {
    if (auto send = std::exchange(send_, nullptr)) send(std::move(answer));
  }

 private:
  std::function<void(Answer)> send_;
};

// One call of the page bridge.
struct Invoke {
  std::string command;
  nlohmann::json args;
  class App& app;
  std::string window_label;
  // The shell gives every window one web view, under the window's label; the permission check
  // reads this one.
  std::string webview_label;
  Reply reply;
};

// Answers the call and returns true, or returns false for a name it does not know.
using Dispatcher = std::function<bool(Invoke&)>;

class App;

// A timer of App::after: stopped when its handle goes or is replaced, unless it has fired.
// Event-loop thread only, like the timer itself.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&& other) noexcept { *this = std::move(other); }
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { stop(); }

  void stop();
  // Set, and not yet fired or stopped.
  explicit operator bool() const { return armed_ && *armed_; }

 private:
  friend class App;
  Timer(App* app, unsigned id, std::shared_ptr<bool> armed)
      : app_(app), id_(id), armed_(std::move(armed)) {}

  App* app_ = nullptr;
  unsigned id_ = 0;
  std::shared_ptr<bool> armed_;  // cleared as the timer fires, before its work runs
};

class App {
 public:
  virtual ~App() = default;

  virtual const Context& context() const = 0;
  virtual StateMap& states() = 0;
  template <class T>
  T* state() {
    return states().template get<T>();
  }

  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual Result<std::optional<core::Monitor>> primary_monitor() = 0;
  virtual Result<std::vector<core::Monitor>> available_monitors() = 0;
  virtual Result<std::shared_ptr<Window>> build_window(const WindowSettings& settings) = 0;

  // To every listener of the event, in every page.
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;

  virtual Status make_tray(TrayIconSpec spec) = 0;
  // The tray icon's menu, tooltip and named icon, in place of those it had; an error without a
  // tray icon. A name that its theme path does not have leaves the icon as it was.
  virtual Status update_tray(Menu menu, std::string tooltip, std::string icon_name) = 0;

  // Runs `work` on the event-loop thread, after everything queued to it before.
  virtual void post(std::function<void()> work) = 0;
  // Runs `work` once on the event-loop thread after `delay`, unless stopped before. Event-loop
  // thread only; an id is not used again after its timer has fired or been stopped.
  using TimerId = unsigned;
  virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  virtual void stop_timer(TimerId id) = 0;
  // The same, owned: the timer is stopped with its handle.
  Timer after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto armed = std::make_shared<bool>(true);
    const TimerId id = start_timer(delay, [armed, work = std::move(work)] {
      *armed = false;
      work();
    });
    return Timer(this, id, std::move(armed));
  }

  // Ends the event loop, lets the plug-ins react, cleans up and ends the process with `code`.
  virtual void exit(int code) = 0;

  // Runs the event loop; the process ends from inside it.
  [[noreturn]] virtual void run() = 0;
};

inline Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    stop();
    app_ = std::exchange(other.app_, nullptr);
    id_ = std::exchange(other.id_, 0);
    armed_ = std::move(other.armed_);
  }
  return *this;
}

inline void Timer::stop() {
  if (app_ && armed_ && *armed_) {
    *armed_ = false;
    app_->stop_timer(id_);
  }
  app_ = nullptr;
  armed_.reset();
}

}  // namespace dorvane::shell
