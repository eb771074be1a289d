#include "context.hpp"

#include "generated.hpp"
#include "page_text.hpp"

namespace dorvane {

shell::Result<shell::Context> make_context() {
  const auto version = core::SemVer::parse(DORVANE_VERSION);
  if (!version)
    return shell::Result<shell::Context>::failure(DORVANE_VERSION " is not a semantic version");

  shell::Context context;
  context.identity = {
      .product_name = "Dorvane",
      .version = *version,
      .identifier = "com.halvik.dorvane-pc",
      .package_name = "dorvane-pc",
      .description = DORVANE_DESCRIPTION,
      .author = "The Halvik team",
  };
  context.default_icon = {generated::default_icon_rgba, generated::default_icon_width,
                          generated::default_icon_height};
  context.assets = &generated::page_files;
  context.capabilities = {generated::capability_default};
  context.permission_sets = generated::permission_sets;
  context.page_scripts.push_back(page_text_script);
  return context;
}

}  // namespace dorvane
