#include "tray.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "autostart.hpp"
#include "clocks.hpp"
#include "dorvane/core/conditions.hpp"
#include "dorvane/core/holders.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/put_off.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/power_info.hpp"
#include "overlay.hpp"
#include "restart_into.hpp"
#include "scheduler.hpp"

namespace dorvane {
namespace {

using core::schedule::cancel_text;
using core::schedule::schedule_text;

shell::MenuItem item(std::string id, std::string label, bool enabled = true) {
  return shell::MenuItem{std::move(id), std::move(label), enabled, std::nullopt, {}};
}

// The text that names what is scheduled, the program's first; empty for nothing.
std::string scheduled_text(shell::App& app) {
  const auto* scheduler = app.state<Scheduler>();
  if (scheduler && scheduler->plan)
    return schedule_text(*scheduler->plan, SystemClock{}, awaited_parts(app));
  // Programs that asked to power off once they are done: "Shutting down when backup is done".
  if (scheduler && !scheduler->holds.empty())
    return core::conditions::waiting_text(core::OverlayAction::shutdown, hold_parts(*scheduler),
                                          std::nullopt);
  return {};
}

core::OverlayAction logind_action(const shell::LogindSchedule& schedule) {
  return core::schedule::logind_action(schedule.type);
}

std::string logind_clock_text(const shell::LogindSchedule& schedule) {
  return core::schedule::logind_clock_text(schedule.usec, SystemClock{});
}

// The power-off countdown first, as the program's one purpose; then what is scheduled, each with
// an item that names what it cancels.
std::vector<shell::MenuItem> menu_items(shell::App& app, const TrayState& tray) {
  std::vector<shell::MenuItem> items;
  items.push_back(item("shutdown", core::tr("Shut down")));
  if (const auto text = scheduled_text(app); !text.empty()) {
    items.push_back(item("scheduled", text, /*enabled=*/false));
    const auto& plan = app.state<Scheduler>()->plan;
    items.push_back(
        item("cancel-scheduled", plan ? cancel_text(*plan, SystemClock{}) : core::tr("Cancel")));
  }
  if (tray.logind) {
    items.push_back(item("system-scheduled", logind_schedule_text(*tray.logind), false));
    items.push_back(item("cancel-system-scheduled", cancel_text(logind_action(*tray.logind),
                                                                logind_clock_text(*tray.logind))));
  }
  auto later = item("later", core::tr("Shut down in\u2026"));
  for (const auto& choice : core::put_off_choices)
    if (choice.offered == core::PutOffOffered::always || tray.playing)
      later.submenu.push_back(item(std::string(choice.tray_id), core::tr(choice.label)));
  if (tray.held)
    later.submenu.push_back(item("when-done", core::tr("When busy programs are done")));
  items.push_back(std::move(later));
  items.push_back(item("restart", core::tr("Restart")));
  if (auto boot = restart_into_items(app); !boot.empty()) {
    auto into = item("restart-into", core::tr("Restart into\u2026"));
    for (auto& choice : boot) into.submenu.push_back(item(choice.id, std::move(choice.label)));
    items.push_back(std::move(into));
  }
  auto login = item("start-at-login", core::tr("Start at login"));
  login.checked = starts_at_login();
  items.push_back(std::move(login));
  items.push_back(item("quit", core::tr("Quit")));
  return items;
}

// The icon theme's folder of an install under any prefix, found relative to the program as the
// catalogues are; the build folder keeps the same layout.
std::string icon_theme_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return DORVANE_ICONSDIR;
  return (exe.parent_path() / DORVANE_ICONS_RELDIR).lexically_normal().string();
}

// A symbolic icon, which the panel paints in its own colours, and another one while anything is
// scheduled, whether by this program or by the login manager.
std::string icon_name(shell::App& app, const TrayState& tray) {
  const bool scheduled = !scheduled_text(app).empty() || tray.logind;
  return scheduled ? "dorvane-pc-scheduled-symbolic" : "dorvane-pc-symbolic";
}

std::string tooltip(shell::App& app, const TrayState& tray) {
  if (auto text = scheduled_text(app); !text.empty()) return text;
  if (tray.logind) return logind_schedule_text(*tray.logind);
  return "Dorvane";
}

std::string signature(const std::vector<shell::MenuItem>& items, const std::string& tip,
                      const std::string& icon) {
  std::string out = icon + '\n' + tip;
  for (const auto& i : items) {
    out += '\n' + i.id + '\t' + i.label + (i.checked ? (*i.checked ? "\t[x]" : "\t[ ]") : "");
    for (const auto& sub : i.submenu) out += '\t' + sub.id + '\t' + sub.label;
  }
  return out;
}

void schedule_from_tray(shell::App& app, core::When when) {
  set_schedule(app, core::schedule::make_plan(core::OverlayAction::shutdown, when, std::nullopt,
                                              SystemClock{}));
}

void schedule_from_tray(shell::App& app, const core::PutOff& choice) {
  set_schedule(app, core::schedule::make_plan(
                        core::put_off_request(choice, core::OverlayAction::shutdown, std::nullopt),
                        SystemClock{}));
}

void poll(shell::App& app);

void read_schedule_and_holders(shell::App& app) {
  shell::read_logind_schedule([&app](std::optional<shell::LogindSchedule> logind) {
    shell::read_power_info(false, [&app, logind](shell::PowerInfo info) {
      auto* tray = app.state<TrayState>();
      tray->reading = false;
      tray->logind = logind;
      tray->held = core::read_busy(info.holders.value_or(std::vector<core::PowerHolder>{}),
                                   info.session_manager_pid)
                       .holds_shutdown;
      refresh_tray(app);
      app.start_timer(tray_poll, [&app] { poll(app); });
    });
  });
}

// Reads the login manager's schedule and the holders off the event loop, puts up what changed
// and reads again a while later, for as long as the program runs. What it offers to restart into
// changes seldom and costs it a look at the boot loader's files: that is read less often.
void poll(shell::App& app) {
  auto* tray = app.state<TrayState>();
  if (!tray || tray->reading) return;
  tray->reading = true;
  if (tray->polls++ % boot_poll_every != 0) {
    read_schedule_and_holders(app);
    return;
  }
  read_restart_into(app, [&app] { read_schedule_and_holders(app); });
}

// The login manager may refuse (its policy, a password not given): only once it has cancelled
// does the menu stop naming its shutdown, and a refusal is told with its reason.
void cancel_system_schedule(shell::App& app) {
  shell::cancel_logind_schedule([&app](shell::Status status) {
    auto* tray = app.state<TrayState>();
    if (!tray) return;
    if (!status.ok()) {
      const auto text = core::filled(
          core::tr(N_("The login manager did not cancel its shutdown: %s")), "%s", status.error());
      std::fprintf(stderr, "dorvane-pc: %s\n", text.c_str());
      shell::notify(app.context().identity.product_name, text);
      return;
    }
    tray->logind.reset();
    refresh_tray(app);
  });
}

}  // namespace

std::string logind_schedule_text(const shell::LogindSchedule& schedule) {
  return core::schedule::scheduled_at_text(logind_action(schedule), logind_clock_text(schedule));
}

shell::Status build_tray(shell::App& app) {
  TrayState empty;
  auto* tray = app.state<TrayState>();
  const auto& state = tray ? *tray : empty;
  auto items = menu_items(app, state);
  auto menu = shell::make_menu(items);
  if (!menu) return shell::Status::failure(menu.error());

  shell::TrayIconSpec spec;
  spec.icon = app.context().default_icon;
  spec.icon_name = icon_name(app, state);
  spec.icon_theme_path = icon_theme_dir();
  spec.tooltip = tooltip(app, state);
  spec.menu = std::move(menu.value());
  spec.menu_on_left_click = false;
  spec.on_menu_event = on_menu_event;
  spec.on_icon_event = on_tray_icon_event;
  if (auto status = app.make_tray(std::move(spec)); !status.ok()) return status;
  if (tray) {
    tray->shown = signature(items, tooltip(app, state), icon_name(app, state));
    tray->players = shell::watch_players([&app](std::vector<std::string> statuses) {
      auto* tray = app.state<TrayState>();
      if (!tray) return;
      tray->playing = !core::conditions::no_player_playing(statuses);
      refresh_tray(app);
    });
    poll(app);
  }
  return {};
}

void refresh_tray(shell::App& app) {
  auto* tray = app.state<TrayState>();
  if (!tray) return;
  auto items = menu_items(app, *tray);
  auto tip = tooltip(app, *tray);
  auto icon = icon_name(app, *tray);
  auto shown = signature(items, tip, icon);
  if (shown == tray->shown) return;
  auto menu = shell::make_menu(std::move(items));
  if (!menu) return;
  if (app.update_tray(std::move(menu.value()), std::move(tip), std::move(icon)).ok())
    tray->shown = std::move(shown);
}

void on_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "quit") {
    app.exit(0);
  } else if (event.id == "shutdown") {
    show_overlay(app, OverlayAction::shutdown);
  } else if (event.id == "restart") {
    show_overlay(app, OverlayAction::restart);
  } else if (event.id == "cancel-scheduled") {
    cancel_schedule(app);
  } else if (event.id == "cancel-system-scheduled") {
    cancel_system_schedule(app);
  } else if (event.id == "start-at-login") {
    set_start_at_login(app, !starts_at_login());
    refresh_tray(app);
  } else if (event.id == "when-done") {
    schedule_from_tray(app, core::WhenDone{});
  } else if (!choose_restart_into(app, event.id)) {
    for (const auto& choice : core::put_off_choices)
      if (event.id == choice.tray_id) schedule_from_tray(app, choice);
  }
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  const auto* click = std::get_if<shell::TrayClick>(&event.kind);
  if (click && click->button == shell::MouseButton::left &&
      click->state == shell::MouseButtonState::up)
    show_overlay(app, OverlayAction::shutdown);
}

}  // namespace dorvane
