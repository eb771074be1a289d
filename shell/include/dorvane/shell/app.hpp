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

  // Called on the event-loop thread each time the page has loaded and can take input: the first
  // time, and after every load into a fresh web process.
  std::function<void()> on_page_ready;
  // Called on the event-loop thread when the window has to be taken down without its page's
  // help: Esc pressed while the page cannot take keys (still loading, or its web process gone),
  // or a page that keeps losing its web process.
  std::function<void()> on_dismiss;
  // When set, once the window has stayed hidden this long its page's web process is ended and
  // the page loaded again, hidden, into a fresh one: a page that was never painted holds none of
  // the drawing resources that a painted one keeps.
  std::optional<std::chrono::milliseconds> fresh_page_after_hide;
  // Covers a whole monitor, above every other window and with the keyboard while shown, by
  // whatever means the desktop offers: the monitor at the window's position when it is built,
  // and at each showing the primary monitor of that moment (the first listed when none is).
  bool cover_monitor = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Each takes effect on the event-loop thread: at once there, otherwise queued in order.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status eval(std::string script) = 0;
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

  // Ends the event loop, lets the plug-ins react, cleans up and ends the process with `code`.
  virtual void exit(int code) = 0;

  // Runs the event loop; the process ends from inside it.
  [[noreturn]] virtual void run() = 0;
};

}  // namespace dorvane::shell
