#include "tray.hpp"

#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/context.hpp"
#include "overlay.hpp"

namespace dorvane {

shell::Status build_tray(shell::App& app) {
  auto restart = shell::make_menu_item("restart", core::tr("Restart"), true, std::nullopt);
  if (!restart) return restart.error();
  auto quit = shell::make_menu_item("quit", core::tr("Quit"), true, std::nullopt);
  if (!quit) return quit.error();
  auto menu = shell::make_menu({restart.value(), quit.value()});
  if (!menu) return menu.error();

  shell::TrayIconSpec tray;
  tray.icon = app.context().default_icon;
  tray.tooltip = "Dorvane";
  tray.menu = std::move(menu.value());
  tray.menu_on_left_click = false;
  tray.on_menu_event = on_menu_event;
  tray.on_icon_event = on_tray_icon_event;
  return app.make_tray(std::move(tray));
}

void on_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "quit")
    app.exit(0);
  else if (event.id == "restart")
    show_overlay(app, OverlayAction::restart);
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  const auto* click = std::get_if<shell::TrayClick>(&event.kind);
  if (click && click->button == shell::MouseButton::left &&
      click->state == shell::MouseButtonState::up)
    show_overlay(app, OverlayAction::shutdown);
}

}  // namespace dorvane
