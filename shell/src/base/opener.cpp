#include "dorvane/shell/opener.hpp"

#include "dorvane/core/links.hpp"
#include "dorvane/shell/spawn.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* intercept_script = R"js(
document.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link) return;
  if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  if (!/^(https?|mailto|tel):/i.test(link.href)) return;
  event.preventDefault();
  window.dorvane.invoke('plugin:opener|open_url', { url: link.href }).catch(() => {});
}, true);
)js";

class Opener final : public Plugin {
 public:
  explicit Opener(bool intercept_links) : intercept_links_(intercept_links) {}

  std::string_view name() const override { return "opener"; }

  std::vector<std::string> page_scripts() const override {
    if (!intercept_links_) return {};
    return {intercept_script};
  }

  bool handle(std::string_view operation, Invoke& call) override {
    if (operation != "open_url") return false;
    const auto url = call.args.find("url");
    if (url == call.args.end() || !url->is_string()) {
      call.reply(Result<nlohmann::json>::failure("open_url takes a url string"));
      return true;
    }
    const auto& address = url->get_ref<const std::string&>();
    // The page's word is not enough: only web, mail and telephone addresses leave the view.
    if (!core::may_open_externally(address)) {
      call.reply(Result<nlohmann::json>::failure("Not allowed to open url " + address));
      return true;
    }
    if (const auto status = spawn_detached({"xdg-open", address}); !status.ok())
      call.reply(Result<nlohmann::json>::failure(status.error()));
    else
      call.reply(nlohmann::json(nullptr));
    return true;
  }

 private:
  bool intercept_links_;
};

}  // namespace

std::unique_ptr<Plugin> opener(bool intercept_links) {
  return std::make_unique<Opener>(intercept_links);
}

}  // namespace dorvane::shell
