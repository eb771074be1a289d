#include "run.hpp"

#include <cstdio>
#include <cstdlib>

#include "commands.hpp"
#include "context.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/opener.hpp"
#include "dorvane/shell/single_instance.hpp"
#include "overlay.hpp"
#include "translations.hpp"
#include "tray.hpp"

namespace dorvane {
namespace {

shell::Status setup(shell::App& app) {
  watch_going_down(app);
  create_overlay_windows(app);
  if (auto error = build_tray(app)) return error;
  show_overlay(app, OverlayAction::shutdown);
  return {};
}

[[noreturn]] void fail(const std::string& description) {
  std::fprintf(stderr, "error while running the application: %s\n", description.c_str());
  std::exit(EXIT_FAILURE);
}

}  // namespace

void run() {
  core::use_translations(locale_dir());
  shell::Builder builder;
  builder
      // The hand-off serves on a thread of its own; the overlay is only touched on the
      // event loop's.
      .plugin(shell::single_instance([](shell::App& app, std::vector<std::string>, std::string) {
        app.post([&app] { show_overlay(app, OverlayAction::shutdown); });
      }))
      .plugin(shell::opener(/*intercept_links=*/true))
      .manage<OverlayControl>()
      .invoke_handler(dispatch)
      .setup(setup)
      .on_exit(end_what_was_started);

  auto context = make_context();
  if (!context) fail(context.error());
  auto app = std::move(builder).build(std::move(context.value()));
  if (!app) fail(app.error());
  app.value()->run();
}

}  // namespace dorvane
