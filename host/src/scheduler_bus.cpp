#include "scheduler_bus.hpp"

#include <cstdio>
#include <string_view>

#include "clocks.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "dorvane/shell/process_watch.hpp"
#include "scheduler.hpp"

namespace dorvane {
namespace {

namespace sb = core::scheduler_bus;
namespace sc = core::schedule;

// The plan request, read, handed to the scheduler: the one place where what a program asked for
// becomes the schedule, as a command line's does. A PID is taken with its boot and its start, so
// that another process given the same PID later is not taken for it; one that is gone already is
// refused, naming the key, and the schedule before it stays.
std::optional<std::string> hand_to_scheduler(shell::App& app, const sb::PlanRequest& request) {
  core::CommandLine line;
  line.ask = core::Ask::schedule;
  line.action = request.action;
  line.when = request.when;
  line.seconds = request.seconds;
  if (!request.conditions.empty()) {
    auto conditions = request.conditions;
    for (auto& process : conditions.processes) {
      if (!process.pid) continue;
      auto running = shell::process_by_pid(*process.pid);
      if (!running) return "\"after-pids\": no process has the ID " + std::to_string(*process.pid);
      process = std::move(*running);
    }
    line.conditions = std::move(conditions);
  }
  set_schedule(app, sc::make_plan(line, SystemClock{}));
  return std::nullopt;
}

std::string_view kind_word(sc::Kind kind) {
  switch (kind) {
    case sc::Kind::at:
      return "at";
    case sc::Kind::when_done:
      return "when-done";
    case sc::Kind::conditions:
      return "conditions";
    case sc::Kind::in:
      break;
  }
  return "in";
}

sb::Dict status_of(shell::App& app) {
  sb::StatusInput input;
  const auto* scheduler = app.state<Scheduler>();
  if (scheduler) {
    const SystemClock clock;
    // The plan's own conditions first, then the programs' holds.
    input.conditions = awaited_parts(app);
    for (auto& part : hold_parts(*scheduler)) input.conditions.push_back(std::move(part));
    for (const auto& [id, hold] : scheduler->holds) input.holds.push_back(hold);
    if (scheduler->plan) {
      input.scheduled = kind_word(scheduler->plan->kind);
      input.action = scheduler->plan->action;
      input.moment = sc::due_wall(*scheduler->plan, clock);
      input.text = sc::schedule_text(*scheduler->plan, clock, awaited_parts(app));
    } else if (!scheduler->holds.empty()) {
      input.scheduled = "holds";
      input.text = core::conditions::waiting_text(input.action, input.conditions, std::nullopt);
    }
  }
  return sb::status(input);
}

}  // namespace

void serve_scheduler_bus(shell::App& app) {
  auto* bus = app.state<SchedulerBus>();
  if (!bus) return;
  shell::SchedulerHandlers handlers;
  handlers.schedule = [&app](const sb::Dict& plan) -> std::optional<std::string> {
    const auto read = sb::read_plan(plan, SystemClock{}.wall());
    if (const auto* error = std::get_if<sb::PlanError>(&read)) return error->message;
    return hand_to_scheduler(app, std::get<sb::PlanRequest>(read));
  };
  handlers.cancel = [&app] { cancel_schedule(app); };
  handlers.hold_taken = [&app](std::uint64_t id, sb::Hold hold) {
    take_hold(app, id, std::move(hold));
  };
  handlers.hold_released = [&app](std::uint64_t id) { release_hold(app, id); };
  handlers.status = [&app] { return status_of(app); };
  auto service = shell::SchedulerService::start(std::move(handlers));
  if (!service) {
    std::fprintf(stderr, "dorvane-pc: other programs cannot reach the scheduler: %s\n",
                 service.error().c_str());
    return;
  }
  bus->service = std::move(service.value());
}

void scheduler_bus_changed(shell::App& app) {
  auto* bus = app.state<SchedulerBus>();
  const auto* scheduler = app.state<Scheduler>();
  if (!bus || !bus->service || !scheduler) return;
  bus->service->keep_holds([scheduler](std::uint64_t id) { return scheduler->holds.contains(id); });
  bus->service->status_changed();
}

}  // namespace dorvane
