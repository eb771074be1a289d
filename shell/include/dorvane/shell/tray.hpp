#pragma once
// Tray icon, menu and the events they deliver.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorvane/shell/icon.hpp"
#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

class App;

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  // Kept but not shown: the tray's menu is drawn by the panel from what the indicator exports,
  // and a shortcut there would reach no window of ours.
  std::optional<std::string> accelerator;
  // Non-empty: the item opens these instead of being chosen itself.
  std::vector<MenuItem> submenu;
  // Set: a check item, shown ticked or not. Choosing it does not tick it: the menu is put up
  // again with what the choice made true.
  std::optional<bool> checked;
};

struct Menu {
  std::vector<MenuItem> items;
};

Result<MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                std::optional<std::string> accelerator);
// Ids must differ across the whole menu, submenus included: a choice is known by its id alone.
Result<Menu> make_menu(std::vector<MenuItem> items);

struct MenuEvent {
  std::string id;
};

enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct TrayRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct TrayClick {
  MouseButton button;
  MouseButtonState state;
};
struct TrayDoubleClick {
  MouseButton button;
};
struct TrayEnter {};
struct TrayMove {};
struct TrayLeave {};

struct TrayIconEvent {
  std::string id;
  double x = 0, y = 0;
  TrayRect rect;
  std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave> kind;
};

// On this platform the icon is a StatusNotifierItem made by libayatana-appindicator, which
// reports no clicks, pointer movement or position on the icon: the panel opens the menu on any
// click. `menu_on_left_click` and `on_icon_event` are therefore accepted and never acted on;
// the menu is the way in.
struct TrayIconSpec {
  // The pixels shown where the named icon below is not found.
  Icon icon;
  // A named icon, as panels prefer: a "-symbolic" one is painted in the panel's own colours.
  // It is looked up in `icon_theme_path`, a folder of icon themes like share/icons, which the
  // panel is told to search before its own; empty, or not found there, and `icon` is shown.
  std::string icon_name;
  std::string icon_theme_path;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  std::function<void(App&, const MenuEvent&)> on_menu_event;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
};

}  // namespace dorvane::shell
