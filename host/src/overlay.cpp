#include "overlay.hpp"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "dorvane/core/geometry.hpp"
#include "dorvane/core/i18n.hpp"
#include "power.hpp"
#include "restart_into.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;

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
// back in what it asks for; a countdown also has its length:
// "startCountdown(\"shutdown\", 1, 15)".
std::string script_for(const ov::StartCountdown& e, std::uint64_t showing) {
  auto script = page_call("startCountdown", core::action_word(e.action), showing);
  script.insert(script.size() - 1, ", " + std::to_string(e.seconds));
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

void window_op(shell::Window& window, ov::WindowOp op) {
  switch (op) {
    case ov::WindowOp::show:
      (void)window.show();
      break;
    case ov::WindowOp::hide:
      (void)window.hide();
      break;
    case ov::WindowOp::focus:
      (void)window.set_focus();
      break;
    case ov::WindowOp::let_go:
      (void)window.let_go();
      break;
    case ov::WindowOp::take_back:
      (void)window.take_back();
      break;
  }
}

shell::Status page_op(shell::Window& window, ov::PageOp op) {
  switch (op) {
    case ov::PageOp::load:
      return window.load_page();
    case ov::PageOp::end:
      return window.end_page();
    case ov::PageOp::rest:
      // The next showing builds the window afresh (window_to_show), and with it the page.
      return window.rest();
  }
  return {};
}

void stop_timer(shell::App& app, OverlayControl& control, ov::Timer timer) {
  const auto it = control.timers.find(timer);
  if (it == control.timers.end()) return;
  app.stop_timer(it->second);
  control.timers.erase(it);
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

void carry_out(shell::App& app, OverlayControl& control, const ov::Effect& effect) {
  const bool showing = std::holds_alternative<ov::WindowEffect>(effect) &&
                       std::get<ov::WindowEffect>(effect).op == ov::WindowOp::show;
  const auto window = showing ? window_to_show(app, control) : app.get_window(overlay_label);
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ov::WindowEffect>) {
          if (window) window_op(*window, e.op);
        } else if constexpr (std::is_same_v<T, ov::PageEffect>) {
          if (window) (void)page_op(*window, e.op);
        } else if constexpr (std::is_same_v<T, ov::StartRequest>) {
          start_power_request(app, control, e);
        } else if constexpr (std::is_same_v<T, ov::EndRequest>) {
          // Forgotten at once: what it still reports, it reports of a request no one wants.
          end_power_request(app, control, e);
        } else if constexpr (std::is_same_v<T, ov::StartTimer>) {
          stop_timer(app, control, e.timer);
          control.timers[e.timer] = app.start_timer(e.after, [&app, &control, timer = e.timer] {
            control.timers.erase(timer);
            overlay_event(app, ov::TimerFired{timer});
          });
        } else if constexpr (std::is_same_v<T, ov::StopTimer>) {
          stop_timer(app, control, e.timer);
        } else {
          if (window) (void)window->eval(script_for(e, control.state.showing()));
        }
      },
      effect);
}

}  // namespace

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
  settings.on_page_ready = [&app] {
    overlay_event(app, core::overlay::PageReady{});
    tell_page_again(app);
  };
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
  // The shell keeps the window under its label; a failure leaves the program without overlay.
  (void)app.build_window(settings);
}

void overlay_event(shell::App& app, core::overlay::Event event) {
  auto* control = app.state<OverlayControl>();
  if (!control) return;
  control->pending.push_back(std::move(event));
  // An effect that reports an event at once (a window shown, a program that cannot start)
  // has it handled after the effects of the event before it, not in their middle.
  if (control->handling) return;
  control->handling = true;
  while (!control->pending.empty()) {
    const auto next = std::move(control->pending.front());
    control->pending.pop_front();
    for (const auto& effect : control->state.handle(next, core::overlay::Clock::now()))
      carry_out(app, *control, effect);
  }
  control->handling = false;
  follow_showing(app);
  follow_restart_into(app);
}

void show_overlay(shell::App& app, OverlayAction action, std::optional<int> seconds,
                  core::overlay::ShowSource source) {
  const auto* control = app.state<OverlayControl>();
  const int usual = control ? control->countdown_seconds : core::overlay::default_countdown_seconds;
  overlay_event(app, core::overlay::ShowRequested{action, seconds.value_or(usual), source});
}

void cancel_and_hide(shell::App& app) { overlay_event(app, core::overlay::CancelRequested{}); }

void cancel_shutdown(shell::App& app, std::uint64_t showing) {
  overlay_event(app, core::overlay::CancelRequested{showing});
}

void end_what_was_started(shell::App& app) { overlay_event(app, core::overlay::QuitRequested{}); }

}  // namespace dorvane
