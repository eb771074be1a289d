#include "dorvane/shell/tray.hpp"

namespace dorvane::shell {

Result<MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                std::optional<std::string> accelerator) {
  if (id.empty()) return Result<MenuItem>::failure("a menu item needs an id");
  return MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

Result<Menu> make_menu(std::vector<MenuItem> items) {
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t j = i + 1; j < items.size(); ++j)
      if (items[i].id == items[j].id)
        return Result<Menu>::failure("duplicate menu item id " + items[i].id);
  return Menu{std::move(items)};
}

}  // namespace dorvane::shell
