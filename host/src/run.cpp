#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "clocks.hpp"
#include "commands.hpp"
#include "context.hpp"
#include "dorvane/core/command_line.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/opener.hpp"
#include "dorvane/shell/single_instance.hpp"
#include "launch.hpp"
#include "overlay.hpp"
#include "restart_into.hpp"
#include "scheduler.hpp"
#include "scheduler_bus.hpp"
#include "system_watch.hpp"
#include "translations.hpp"
#include "tray.hpp"

namespace dorvane {
namespace {

constexpr int usage_status = 2;

[[noreturn]] void fail(const std::string& description) {
  std::fprintf(stderr, "error while running the application: %s\n", description.c_str());
  std::exit(EXIT_FAILURE);
}

std::optional<core::CommandLine> read_arguments(const std::vector<std::string>& argv) {
  if (argv.empty()) return core::CommandLine{};
  const auto parsed = core::parse_command_line({argv.begin() + 1, argv.end()});
  if (const auto* line = std::get_if<core::CommandLine>(&parsed)) return *line;
  return std::nullopt;
}

// This program's own file, for a start of it in the background: the one running, wherever it
// was found.
std::string own_file(const std::vector<std::string>& argv) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.string();
  return argv.empty() ? "dorvane-pc" : argv.front();
}

}  // namespace

int run(int argc, char** argv) {
  core::use_translations(locale_dir());
  const std::vector<std::string> arguments(argv, argv + argc);
  // Named as the user typed it, without its folder.
  std::string program = argc > 0 ? argv[0] : "dorvane-pc";
  program = program.substr(program.rfind('/') + 1);
  const auto parsed = core::parse_command_line({arguments.begin() + (argc > 0), arguments.end()});
  // Refused before anything is handed over: the running program is not disturbed.
  if (const auto* error = std::get_if<core::CommandLineError>(&parsed)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error->message.c_str());
    return usage_status;
  }
  const auto line = std::get<core::CommandLine>(parsed);

  auto context = make_context();
  if (!context) fail(context.error());
  switch (line.ask) {
    case core::Ask::help:
      std::fputs(core::usage_text(program).c_str(), stdout);
      return 0;
    case core::Ask::version:
      std::printf("%s %s\n", context.value().identity.package_name.c_str(),
                  context.value().identity.version.to_string().c_str());
      return 0;
    case core::Ask::status:
      std::fputs(status_text(line.json).c_str(), stdout);
      return 0;
    default:
      break;
  }
  if (line.ask == core::Ask::run) return run_command(line, own_file(arguments));
  if (asks_scheduler(line)) return ask_scheduler(line, own_file(arguments));

  shell::Builder builder;
  builder
      // The hand-off serves on a thread of its own; the overlay is only touched on the
      // event loop's. What it was given was read by the launch that sent it; a call from
      // anyone else that cannot be read changes nothing.
      .plugin(
          shell::single_instance([](shell::App& app, std::vector<std::string> argv, std::string) {
            if (const auto handed = read_arguments(argv))
              app.post([&app, line = *handed] { act_on(app, line); });
          }))
      .plugin(shell::opener(/*intercept_links=*/true))
      .manage<Scheduler>()
      .manage<TrayState>()
      .manage<SchedulerBus>()
      .invoke_handler(dispatch)
      .setup([line](shell::App& app) -> shell::Status {
        // The modules that follow the overlay, and the tray that names the schedule.
        follow_showings_with_system_watch(app);
        follow_showings_with_restart_into(app);
        app.state<Scheduler>()->changed = [&app] {
          refresh_tray(app);
          scheduler_bus_changed(app);
        };
        watch_going_down(app);
        create_overlay_windows(app);
        if (auto status = build_tray(app); !status.ok()) return status;
        // Before the launch is acted on, so that a program that started this one by the bus's
        // activation finds the name taken once it is.
        serve_scheduler_bus(app);
        start(app, line);
        return {};
      })
      .on_exit(end_what_was_started);
  manage_overlay(builder);
  manage_system_watch(builder);
  manage_restart_into(builder);

  auto app = std::move(builder).build(std::move(context.value()));
  if (!app) fail(app.error());
  app.value()->run();
  return EXIT_SUCCESS;  // not reached: the process ends from inside the event loop
}

}  // namespace dorvane
