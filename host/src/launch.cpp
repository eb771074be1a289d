#include "launch.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autostart.hpp"
#include "clocks.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "dorvane/core/status_json.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/idle_time.hpp"
#include "dorvane/shell/logind_schedule.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/process_watch.hpp"
#include "dorvane/shell/scheduler_client.hpp"
#include "overlay.hpp"
#include "scheduler.hpp"
#include "settings.hpp"
#include "tray.hpp"

namespace dorvane {
namespace {

// A PID is taken with its boot and its start, so that another process given the same PID later
// is not taken for it. One that is gone already is refused, and the schedule before it stays.
bool fill_processes(shell::App& app, core::CommandLine& line) {
  if (!line.conditions) return true;
  for (auto& process : line.conditions->processes) {
    if (!process.pid) continue;
    if (auto running = shell::process_by_pid(*process.pid)) {
      process = std::move(*running);
      continue;
    }
    const auto said = core::filled(core::tr(N_("No process has the ID %s: nothing is scheduled")),
                                   "%s", std::to_string(*process.pid));
    std::fprintf(stderr, "dorvane-pc: %s\n", said.c_str());
    shell::notify(app.context().identity.product_name, said);
    return false;
  }
  return true;
}

// What holds now of a kept plan's conditions, as far as a launch can tell at a glance: the
// processes and the idle time. Playback and quiet need a while of watching and are not read.
core::conditions::Readings glance(const core::conditions::Conditions& conditions) {
  core::conditions::Readings readings;
  const auto boot = shell::current_boot_id();
  for (const auto& process : conditions.processes)
    readings.ended.push_back(
        process.pid ? core::conditions::pid_ended(process, shell::read_pid_stat(*process.pid), boot)
                    : shell::count_by_name(process.name) == 0);
  if (conditions.idle) readings.idle = shell::read_idle_time_sync().idle;
  return readings;
}

}  // namespace

void act_on(shell::App& app, const core::CommandLine& line) {
  switch (line.ask) {
    case core::Ask::show:
      show_overlay(app, line.action, line.seconds);
      break;
    case core::Ask::schedule: {
      auto filled = line;
      if (!fill_processes(app, filled)) break;
      set_schedule(app, core::schedule::make_plan(filled, SystemClock{}));
      break;
    }
    case core::Ask::cancel:
      cancel_schedule(app);
      break;
    case core::Ask::background:
    case core::Ask::run:
    case core::Ask::status:
    case core::Ask::help:
    case core::Ask::version:
      break;
  }
}

void start(shell::App& app, const core::CommandLine& line) {
  const auto settings = read_settings();
  set_usual_countdown(app, settings.countdown_seconds);
  apply_start_at_login_setting(app, settings.start_at_login);
  if (line.ask != core::Ask::cancel) restore_schedule(app);
  act_on(app, line);
}

namespace {

std::string_view kind_word(core::schedule::Kind kind) {
  switch (kind) {
    case core::schedule::Kind::at:
      return "at";
    case core::schedule::Kind::when_done:
      return "when-done";
    case core::schedule::Kind::conditions:
      return "conditions";
    case core::schedule::Kind::in:
      break;
  }
  return "in";
}

// The Status as the running Dorvane would say it, from the kept schedule; no holds, as only a
// running Dorvane has them.
core::scheduler_bus::Dict kept_status() {
  core::scheduler_bus::StatusInput input;
  if (const auto plan = kept_schedule(SystemClock{})) {
    input.conditions = core::schedule::plan_parts(
        *plan, plan->conditions ? glance(*plan->conditions) : core::conditions::Readings{}, false);
    input.scheduled = kind_word(plan->kind);
    input.action = plan->action;
    input.moment = core::schedule::due_wall(*plan, SystemClock{});
    input.text = core::schedule::schedule_text(*plan, SystemClock{}, input.conditions);
  }
  return core::scheduler_bus::status(input);
}

namespace sb = core::scheduler_bus;

// How long a Dorvane started in the background may take to serve the interface.
constexpr int start_timeout_ms = 10000;

constexpr int refused_status = 2;
constexpr int failed_status = 1;

int say_failure(const std::string& what) {
  std::fprintf(stderr, "dorvane-pc: %s\n", what.c_str());
  return failed_status;
}

// The plan as the interface takes it. A time of day, should one come here, is made the moment
// it comes to next.
sb::Dict plan_of(const core::CommandLine& line) {
  sb::Dict plan;
  plan["action"] =
      std::string(line.action == core::OverlayAction::restart ? "restart" : "poweroff");
  if (line.seconds) plan["seconds"] = static_cast<std::uint32_t>(*line.seconds);
  if (line.conditions) {
    const auto& waited = *line.conditions;
    std::vector<std::uint32_t> pids;
    std::vector<std::string> names;
    for (const auto& process : waited.processes) {
      if (process.pid)
        pids.push_back(static_cast<std::uint32_t>(*process.pid));
      else
        names.push_back(process.name);
    }
    if (!pids.empty()) plan["after-pids"] = std::move(pids);
    if (!names.empty()) plan["after-names"] = std::move(names);
    if (waited.idle) plan["when-idle"] = static_cast<std::uint64_t>(waited.idle->count());
    if (waited.quiet) plan["when-quiet"] = static_cast<std::uint64_t>(waited.quiet->count());
    if (waited.no_playback) plan["after-playback"] = true;
  }
  if (!line.when) return plan;
  if (const auto* delay = std::get_if<core::AfterDelay>(&*line.when)) {
    plan["in"] = static_cast<std::uint64_t>(delay->delay.count());
  } else if (const auto* at = std::get_if<core::AtClockTime>(&*line.when)) {
    plan["time"] = core::schedule::clock_text({0, 1, 1, at->time.hour, at->time.minute, 0});
  } else {
    plan["when-done"] = true;
  }
  return plan;
}

template <class T>
std::optional<T> entry(const sb::Dict& dict, std::string_view key) {
  const auto it = dict.find(key);
  if (it == dict.end()) return std::nullopt;
  if (const auto* value = std::get_if<T>(&it->second)) return *value;
  return std::nullopt;
}

}  // namespace

bool asks_scheduler(const core::CommandLine& line) {
  return line.ask == core::Ask::cancel || line.ask == core::Ask::schedule;
}

namespace {

// The bus starts Dorvane for a call where a service file is installed; else it is started here,
// on its own, and asked once it serves. Unset when it serves or will, else what went wrong.
std::optional<std::string> make_sure_it_runs(shell::SchedulerClient& client,
                                             const std::string& self) {
  if (client.running() || client.activatable()) return std::nullopt;
  if (const auto started = client.start_detached(self, start_timeout_ms); !started.ok())
    return "cannot start Dorvane in the background: " + started.error();
  return std::nullopt;
}

// Where `program` would be run from, as execvp looks for it; empty where it is not found.
std::string found_program(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto end = folders.find(':');
    const auto folder = folders.substr(0, end);
    const auto candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) return {};
    folders.remove_prefix(end + 1);
  }
}

int status_of_ended(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return failed_status;
}

}  // namespace

int run_command(const core::CommandLine& line, const std::string& self) {
  const auto& program = line.command.front();
  // Looked for before the hold is taken: a command that cannot start must not bring the
  // countdown.
  const auto file = found_program(program);
  if (file.empty()) {
    std::fprintf(stderr, "dorvane-pc: %s: command not found\n", program.c_str());
    return 127;
  }
  auto connected = shell::SchedulerClient::connect();
  if (!connected) return say_failure("cannot reach the session bus: " + connected.error());
  auto& client = *connected.value();
  if (const auto failure = make_sure_it_runs(client, self)) return say_failure(*failure);
  const auto name = program.substr(program.rfind('/') + 1);
  auto held = client.hold(name, "running");
  if (!held) {
    std::fprintf(stderr, "dorvane-pc: %s\n", held.error().c_str());
    return client.refused_as_given() ? refused_status : failed_status;
  }
  auto hold = std::move(held.value());

  std::vector<char*> argv;
  for (const auto& word : line.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (const int error = posix_spawn(&child, file.c_str(), nullptr, nullptr, argv.data(), environ);
      error != 0) {
    std::fprintf(stderr, "dorvane-pc: cannot run %s: %s\n", program.c_str(), std::strerror(error));
    return 126;
  }

  // As system() does: Ctrl+C at the terminal is the command's, and the launch outlives it to
  // give its status, rather than ending first with the hold left to close by itself.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);

  // A cancel from elsewhere drops the hold: its other end closes, and the command is then only
  // waited for.
  int wait_status = 0;
  while (true) {
    const pid_t ended = waitpid(child, &wait_status, hold ? WNOHANG : 0);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) return failed_status;
    // With the hold gone, the next wait is a plain one.
    if (!hold) continue;
    pollfd watched{hold.get(), POLLIN, 0};
    if (poll(&watched, 1, 100) > 0) {
      char byte;
      if (read(hold.get(), &byte, 1) <= 0) hold = shell::UniqueFd();
    }
  }
  // Closing the hold, where it is still held, brings the countdown.
  hold = shell::UniqueFd();
  return status_of_ended(wait_status);
}

int ask_scheduler(const core::CommandLine& line, const std::string& self) {
  auto connected = shell::SchedulerClient::connect();
  if (!connected) return say_failure("cannot reach the session bus: " + connected.error());
  auto& client = *connected.value();
  if (const auto failure = make_sure_it_runs(client, self)) return say_failure(*failure);

  if (line.ask == core::Ask::cancel) {
    // Said from what was scheduled before: a Dorvane not yet running takes up the kept one.
    auto before = client.running() ? client.status() : shell::Result<sb::Dict>(kept_status());
    if (const auto cancelled = client.cancel(); !cancelled.ok())
      return say_failure("cannot cancel: " + cancelled.error());
    const auto was = before ? before.value() : kept_status();
    const auto action = entry<std::string>(was, "action") == "restart"
                            ? core::OverlayAction::restart
                            : core::OverlayAction::shutdown;
    std::printf("%s\n", core::schedule::cancelled_reply(
                            entry<std::string>(was, "scheduled").value_or("none"), action,
                            entry<std::int64_t>(was, "moment"), SystemClock{})
                            .c_str());
    return 0;
  }

  if (const auto scheduled = client.schedule(plan_of(line)); !scheduled.ok()) {
    std::fprintf(stderr, "dorvane-pc: %s\n", scheduled.error().c_str());
    return client.refused_as_given() ? refused_status : failed_status;
  }
  const auto now = client.status();
  if (!now) return say_failure("scheduled, but cannot read it back: " + now.error());
  std::printf("%s\n", core::schedule::scheduled_reply(
                          entry<std::string>(now.value(), "text").value_or(""),
                          entry<std::int64_t>(now.value(), "moment"), SystemClock{}.wall())
                          .c_str());
  return 0;
}

std::string status_text(bool json) {
  // The running Dorvane knows the holds and what holds now; without one, the kept file says
  // what it will take up.
  std::optional<core::scheduler_bus::Dict> status;
  if (auto client = shell::SchedulerClient::connect())
    if (auto asked = client.value()->status()) status = std::move(asked.value());
  const bool running = status.has_value();
  // The plan's own conditions are read here from the kept plan, as the running Dorvane's Status
  // may list only the holds among them; a clause it does list keeps its answer.
  const auto kept = kept_status();
  if (!status) {
    status = kept;
  } else if (const auto* from_plan =
                 std::get_if<core::scheduler_bus::Clauses>(&kept.at("conditions"))) {
    auto& listed = (*status)["conditions"];
    auto* clauses = std::get_if<core::scheduler_bus::Clauses>(&listed);
    if (!clauses) clauses = &listed.emplace<core::scheduler_bus::Clauses>();
    core::scheduler_bus::Clauses merged = *from_plan;
    for (const auto& clause : *clauses)
      if (std::find_if(merged.begin(), merged.end(),
                       [&](const auto& c) { return c.first == clause.first; }) == merged.end())
        merged.push_back(clause);
    *clauses = std::move(merged);
  }
  const auto logind = shell::read_logind_schedule();
  if (json) {
    std::optional<core::LogindStatus> in_logind;
    if (logind)
      in_logind =
          core::LogindStatus{logind->type, static_cast<std::int64_t>(logind->usec / 1000000)};
    return core::status_json(*status, running, in_logind);
  }

  std::string out;
  const auto text = std::get_if<std::string>(&(*status)["text"]);
  if (text && !text->empty()) {
    out += "dorvane-pc: " + *text + "\n";
    std::vector<core::conditions::Part> parts;
    if (const auto* clauses = std::get_if<core::scheduler_bus::Clauses>(&(*status)["conditions"]))
      for (const auto& [clause, holds] : *clauses) parts.push_back({clause, holds});
    for (const auto& line : core::conditions::status_lines(parts)) out += "  " + line + "\n";
    if (const auto* holds = std::get_if<core::scheduler_bus::Pairs>(&(*status)["holds"]))
      for (const auto& [who, why] : *holds)
        out += "  " +
               core::filled(core::filled(core::tr(N_("held by %who: %why")), "%who", who), "%why",
                            why) +
               "\n";
  }
  if (logind) out += "logind: " + logind_schedule_text(*logind) + "\n";
  if (out.empty()) out = core::tr("Nothing is scheduled") + "\n";
  return out;
}

}  // namespace dorvane
