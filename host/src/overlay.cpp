#include "overlay.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorvane/core/geometry.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "power.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;

// The overlay's state with what its effects started: timers and the power request.
// Registered as shared host state; used on the event-loop thread only.
struct OverlayControl {
  ov::OverlayState state;
  std::map<ov::Timer, shell::Timer> timers;  // each stopped as it goes
  // Made at the first request, when there is an application to report its end to.
  std::optional<Power> power;
  // Events raised while effects are being carried out wait their turn here.
  std::deque<ov::Event> pending;
  bool handling = false;
  // The countdown's length where a showing does not ask for its own.
  int usual_seconds = core::default_countdown_seconds;

  std::vector<ShowingObserver> observers;
  // The showing on screen as the observers last heard of it; 0 for none.
  std::uint64_t observed = 0;
  // What the observers are still to hear of the events carried out.
  std::vector<PowerAction> kept;
  std::vector<std::pair<std::uint64_t, PowerAction>> started;
};

// The list of monitors is asked for only when there is no primary one.
std::optional<core::Monitor> overlay_monitor(shell::App& app) {
  auto primary = app.primary_monitor();
  if (primary && primary.value()) return primary.value();
  auto all = app.available_monitors();
  return core::choose_monitor(std::nullopt, all ? std::optional(all.value()) : std::nullopt);
}

bool any_monitor(shell::App& app) {
  auto all = app.available_monitors();
  return all && !all.value().empty();
}

// Each call that puts the page in a showing's state names the showing, which the page names
// back in what it asks for; a countdown also has its length, and its heading where it has one
// of its own: "startCountdown(\"shutdown\", 1, 15)".
std::string script_for(const ov::StartCountdown& e, std::uint64_t showing) {
  auto script = page_call("startCountdown", core::action_word(e.action), showing);
  std::string more = ", " + std::to_string(e.seconds);
  if (!e.heading.empty())
    more += ", " + nlohmann::json(e.heading).dump(-1, ' ', /*ensure_ascii=*/true);
  script.insert(script.size() - 1, more);
  return script;
}
std::string script_for(const ov::ResetCountdown&, std::uint64_t) {
  return page_call("resetCountdown");
}
std::string script_for(const ov::ShowRequest& e, std::uint64_t showing) {
  return page_call("showRequest", core::power_word(e.action), showing);
}
std::string script_for(const ov::ShowRefusal& e, std::uint64_t showing) {
  return page_call(
      "showRefusal",
      {{"action", core::power_word(e.action)}, {"reason", e.reason}, {"anyway", e.anyway}},
      showing);
}
std::string script_for(const ov::ShowUnsaved& e, std::uint64_t showing) {
  return page_call("showUnsaved", {{"action", core::power_word(e.action)}, {"lines", e.unsaved}},
                   showing);
}
std::string script_for(const ov::ShowNotAllowed& e, std::uint64_t showing) {
  return page_call("showNotAllowed", core::power_word(e.action), showing);
}
std::string script_for(const ov::TellPage& e, std::uint64_t) {
  switch (e.fact) {
    case ov::PageFact::offers:
      return page_call("setOffers", e.data);
    case ov::PageFact::holders:
      return page_call("setHolders", e.data);
    case ov::PageFact::others:
      return page_call("setOthers", e.data);
    case ov::PageFact::updates:
      break;
  }
  return page_call("setUpdates", e.data);
}

void window_op(shell::Window& window, ov::WindowOp op) {
  switch (op) {
    case ov::WindowOp::show:
      window.show();
      break;
    case ov::WindowOp::hide:
      window.hide();
      break;
    case ov::WindowOp::focus:
      window.set_focus();
      break;
    case ov::WindowOp::let_go:
      window.let_go();
      break;
    case ov::WindowOp::take_back:
      window.take_back();
      break;
  }
}

void page_op(shell::Window& window, ov::PageOp op) {
  switch (op) {
    case ov::PageOp::load:
      window.load_page();
      break;
    case ov::PageOp::end:
      window.end_page();
      break;
    case ov::PageOp::rest:
      // The next showing builds the window afresh (window_to_show), and with it the page.
      window.rest();
      break;
  }
}

// A window that could not be made, for want of a monitor, is made at the next showing; with
// still no monitor, the overlay waits hidden as when its monitor goes.
std::shared_ptr<shell::Window> window_to_show(shell::App& app, OverlayControl& control) {
  if (auto window = app.get_window(overlay_label)) return window;
  create_overlay_windows(app);
  auto window = app.get_window(overlay_label);
  if (!window) control.pending.push_back(ov::SurfaceClosed{false});
  return window;
}

Power& power(shell::App& app, OverlayControl& control) {
  if (!control.power)
    control.power.emplace([&app](ov::RequestEnded ended) { overlay_event(app, std::move(ended)); },
                          [&app](const std::string& said) {
                            std::fprintf(stderr, "dorvane-pc: %s\n", said.c_str());
                            shell::notify(app.context().identity.product_name, said);
                          });
  return *control.power;
}

// Answers why a request it started could not be started.
std::optional<std::string> carry_out(shell::App& app, OverlayControl& control,
                                     const ov::Effect& effect) {
  const bool showing = std::holds_alternative<ov::WindowEffect>(effect) &&
                       std::get<ov::WindowEffect>(effect).op == ov::WindowOp::show;
  const auto window = showing ? window_to_show(app, control) : app.get_window(overlay_label);
  std::optional<std::string> start_error;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ov::WindowEffect>) {
          if (window) window_op(*window, e.op);
        } else if constexpr (std::is_same_v<T, ov::PageEffect>) {
          if (window) page_op(*window, e.op);
        } else if constexpr (std::is_same_v<T, ov::StartRequest>) {
          start_error = power(app, control).start(e);
          control.started.emplace_back(control.state.showing(), e.action);
        } else if constexpr (std::is_same_v<T, ov::EndRequest>) {
          // Forgotten at once: what it still reports, it reports of a request no one wants.
          if (auto kept = power(app, control).end(e)) control.kept.push_back(*kept);
        } else if constexpr (std::is_same_v<T, ov::StartTimer>) {
          control.timers[e.timer] = app.after(e.after, [&app, &control, timer = e.timer] {
            control.timers.erase(timer);
            overlay_event(app, ov::TimerFired{timer});
          });
        } else if constexpr (std::is_same_v<T, ov::StopTimer>) {
          control.timers.erase(e.timer);
        } else {
          if (window) window->eval(script_for(e, control.state.showing()));
        }
      },
      effect);
  return start_error;
}

// Each observer hears what changed, in the order it came about: a request the system took, the
// showing's end and the next one's start, the requests started.
void tell_observers(OverlayControl& control) {
  const auto observers = control.observers;
  for (const auto action : std::exchange(control.kept, {}))
    for (const auto& o : observers)
      if (o.request_kept) o.request_kept(action);
  const std::uint64_t now = control.state.shown() ? control.state.showing() : 0;
  if (now != control.observed) {
    const auto before = std::exchange(control.observed, now);
    if (before != 0)
      for (const auto& o : observers)
        if (o.ended) o.ended(before);
    if (now != 0)
      for (const auto& o : observers)
        if (o.started) o.started(now);
  }
  for (const auto& [showing, action] : std::exchange(control.started, {}))
    for (const auto& o : observers)
      if (o.request_started) o.request_started(showing, action);
}

}  // namespace

void manage_overlay(shell::StateMap& states) { states.emplace<OverlayControl>(); }
void manage_overlay(shell::Builder& builder) { builder.manage<OverlayControl>(); }

std::string page_call(std::string_view function, const nlohmann::json& argument) {
  std::string script(function);
  script += '(';
  if (!argument.is_null()) script += argument.dump(-1, ' ', /*ensure_ascii=*/true);
  return script + ')';
}

std::string page_call(std::string_view function, const nlohmann::json& argument,
                      std::uint64_t showing) {
  return std::string(function) + '(' + argument.dump(-1, ' ', /*ensure_ascii=*/true) + ", " +
         std::to_string(showing) + ')';
}

void create_overlay_windows(shell::App& app) {
  if (app.get_window(overlay_label)) return;
  const auto monitor = overlay_monitor(app);
  if (!monitor) return;
  const auto area = core::to_logical(*monitor);

  shell::WindowSettings settings;
  settings.label = overlay_label;
  settings.page = "overlay.html";
  settings.title = core::tr("Shutdown");
  settings.x = area.x;
  settings.y = area.y;
  settings.width = area.width;
  settings.height = area.height;
  settings.visible = false;
  settings.decorations = false;
  settings.transparent = true;
  settings.always_on_top = true;
  settings.skip_taskbar = true;
  settings.resizable = false;
  settings.focused = false;
  settings.cover_monitor = true;
  // The page draws the card alone; the window dims the monitor around it.
  settings.fit_to = ".card";
  settings.on_page_ready = [&app] { overlay_event(app, core::overlay::PageReady{}); };
  settings.on_page_lost = [&app] { overlay_event(app, core::overlay::PageLost{}); };
  settings.on_responsive = [&app](bool responsive) {
    overlay_event(app, core::overlay::PageResponsive{responsive});
  };
  settings.on_shown = [&app] { overlay_event(app, core::overlay::WindowShown{}); };
  settings.on_escape = [&app] { cancel_and_hide(app); };
  // Closing the overlay from the desktop (Alt+F4, its window list) is a cancel, as Esc is.
  settings.on_close_request = [&app] { cancel_and_hide(app); };
  settings.on_surface_closed = [&app] {
    overlay_event(app, core::overlay::SurfaceClosed{any_monitor(app)});
  };
  // The shell keeps the window under its label. A failure leaves the program without overlay
  // until the next showing tries again; it is said, as nothing else shows why none came.
  if (const auto built = app.build_window(settings); !built)
    std::fprintf(stderr, "dorvane-pc: the overlay could not be made: %s\n", built.error().c_str());
}

std::optional<std::string> overlay_event(shell::App& app, core::overlay::Event event) {
  auto* control = app.state<OverlayControl>();
  if (!control) return std::nullopt;
  control->pending.push_back(std::move(event));
  // An effect that reports an event at once (a window shown, a program that cannot start)
  // has it handled after the effects of the event before it, not in their middle.
  if (control->handling) return std::nullopt;
  control->handling = true;
  std::optional<std::string> start_error;
  while (!control->pending.empty()) {
    const auto next = std::move(control->pending.front());
    control->pending.pop_front();
    for (const auto& effect : control->state.handle(next, core::overlay::Clock::now()))
      if (auto error = carry_out(app, *control, effect)) start_error = std::move(error);
  }
  control->handling = false;
  tell_observers(*control);
  return start_error;
}

OverlayNow overlay_now(shell::App& app) {
  const auto* control = app.state<OverlayControl>();
  if (!control) return {};
  const auto& state = control->state;
  return {state.phase(),   state.shown(),          state.showing(),           state.action(),
          state.seconds(), control->usual_seconds, state.request_in_flight(), state.going_down()};
}

void set_usual_countdown(shell::App& app, int seconds) {
  if (auto* control = app.state<OverlayControl>()) control->usual_seconds = seconds;
}

void observe_showings(shell::App& app, ShowingObserver observer) {
  if (auto* control = app.state<OverlayControl>())
    control->observers.push_back(std::move(observer));
}

void show_overlay(shell::App& app, OverlayAction action, std::optional<int> seconds,
                  core::overlay::ShowSource source, std::string heading) {
  const int usual = overlay_now(app).usual_seconds;
  overlay_event(app, core::overlay::ShowRequested{action, seconds.value_or(usual), source,
                                                  std::move(heading)});
}

void cancel_and_hide(shell::App& app) { overlay_event(app, core::overlay::CancelRequested{}); }

void cancel_shutdown(shell::App& app, std::uint64_t showing) {
  overlay_event(app, core::overlay::CancelRequested{showing});
}

void end_what_was_started(shell::App& app) {
  auto* control = app.state<OverlayControl>();
  if (!control) return;
  const bool going_down = control->state.going_down();
  const auto observers = control->observers;
  for (const auto& o : observers)
    if (o.quitting) o.quitting(going_down);
  if (control->power) control->power->take_back_updates_now(going_down);
  overlay_event(app, core::overlay::QuitRequested{});
}

}  // namespace dorvane
