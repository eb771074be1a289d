#include "overlay.hpp"

#include "dorvane/core/geometry.hpp"

namespace dorvane {
namespace {

// Zero or one window: the overlay, if it was made.
std::vector<std::shared_ptr<shell::Window>> overlay_windows(shell::App& app) {
  std::vector<std::shared_ptr<shell::Window>> windows;
  if (auto window = app.get_window(overlay_label)) windows.push_back(std::move(window));
  return windows;
}

std::string start_script(OverlayAction action) {
  return "startCountdown('" + std::string(core::action_word(action)) + "')";
}

// The list of monitors is asked for only when there is no primary one.
std::optional<core::Monitor> overlay_monitor(shell::App& app) {
  auto primary = app.primary_monitor();
  if (primary && primary.value()) return primary.value();
  auto all = app.available_monitors();
  return core::choose_monitor(std::nullopt, all ? std::optional(all.value()) : std::nullopt);
}

}  // namespace

void create_overlay_windows(shell::App& app) {
  if (app.get_window(overlay_label)) return;
  const auto monitor = overlay_monitor(app);
  if (!monitor) return;
  const auto area = core::to_logical(*monitor);

  shell::WindowSettings settings;
  settings.label = overlay_label;
  settings.page = "overlay.html";
  settings.title = "Shutdown";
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
  settings.on_page_ready = [&app] { overlay_page_ready(app); };
  settings.on_dismiss = [&app] { dismiss_overlay(app); };
  // The page keeps its web process while hidden. Drawn without compositing, a painted page
  // holds hardly more than a fresh one, and a fresh one would cost a load at every hide and a
  // slower showing.
  settings.cover_monitor = true;
  // The shell keeps the window under its label; a failure leaves the program without overlay.
  (void)app.build_window(settings);
}

void show_overlay(shell::App& app, OverlayAction action) {
  if (auto* guard = app.state<ActionGuard>()) guard->swap(false);
  if (auto* shown = app.state<ShownAction>()) shown->store(action);
  const std::string word(core::action_word(action));

  const auto windows = overlay_windows(app);
  for (const auto& window : windows) {
    (void)window->show();
    (void)window->eval(start_script(action));
  }
  if (!windows.empty()) (void)windows.front()->set_focus();
  (void)app.emit("start-countdown", word);
}

void cancel_and_hide(shell::App& app, ActionGuard& guard) {
  guard.swap(true);
  if (auto* shown = app.state<ShownAction>()) shown->store(std::nullopt);
  for (const auto& window : overlay_windows(app)) (void)window->hide();
  (void)app.emit("cancel-countdown", nullptr);
}

void cancel_shutdown(shell::App& app, ActionGuard& guard) { cancel_and_hide(app, guard); }

void show_overlay_stopped(shell::App& app) {
  const auto windows = overlay_windows(app);
  for (const auto& window : windows) (void)window->show();
  if (!windows.empty()) (void)windows.front()->set_focus();
}

void overlay_page_ready(shell::App& app) {
  auto* shown = app.state<ShownAction>();
  const auto action = shown ? shown->load() : std::nullopt;
  if (!action) return;
  for (const auto& window : overlay_windows(app)) (void)window->eval(start_script(*action));
}

void dismiss_overlay(shell::App& app) {
  ActionGuard unregistered;
  auto* guard = app.state<ActionGuard>();
  cancel_and_hide(app, guard ? *guard : unregistered);
}

}  // namespace dorvane
