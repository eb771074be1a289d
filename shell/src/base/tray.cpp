#include "dorvane/shell/tray.hpp"

namespace dorvane::shell {

Result<MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                std::optional<std::string> accelerator) {
  if (id.empty()) return Result<MenuItem>::failure("a menu item needs an id");
  return MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

namespace {

void collect_ids(const std::vector<MenuItem>& items, std::vector<const std::string*>& ids) {
  for (const auto& item : items) {
    ids.push_back(&item.id);
    collect_ids(item.submenu, ids);
  }
}

}  // namespace

Result<Menu> make_menu(std::vector<MenuItem> items) {
  std::vector<const std::string*> ids;
  collect_ids(items, ids);
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      if (*ids[i] == *ids[j]) return Result<Menu>::failure("duplicate menu item id " + *ids[i]);
  return Menu{std::move(items)};
}

}  // namespace dorvane::shell
