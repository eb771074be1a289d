#include "scheduler_bus.hpp"

#include <cstdio>
#include <string_view>

#include "clocks.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "scheduler.hpp"

namespace dorvane {
namespace {

namespace sb = core::scheduler_bus;
namespace sc = core::schedule;

// The plan request, read, handed to the scheduler: the one place where what a program asked for
// becomes the schedule. The scheduler keeps no conditions of its own yet, so a request that
// waits for any is refused, naming the first such key; once the schedule's plan carries
// `core::conditions::Conditions`, `request.conditions` goes into it here.
std::optional<std::string> hand_to_scheduler(shell::App& app, const sb::Dict& given,
                                             const sb::PlanRequest& request) {
  if (!request.conditions.empty()) {
    for (const std::string_view key :
         {"after-pids", "after-names", "when-idle", "when-quiet", "after-playback"})
      if (given.contains(key))
        return "\"" + std::string(key) +
               "\": this Dorvane cannot wait for programs, idleness, quiet or playback";
  }
  core::CommandLine line;
  line.ask = core::Ask::schedule;
  line.action = request.action;
  line.when = request.when;
  line.seconds = request.seconds;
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
    input.conditions = hold_parts(*scheduler);
    for (const auto& [id, hold] : scheduler->holds) input.holds.push_back(hold);
    if (scheduler->plan) {
      input.scheduled = kind_word(scheduler->plan->kind);
      input.action = scheduler->plan->action;
      input.moment = sc::due_wall(*scheduler->plan, clock);
      input.text = sc::schedule_text(*scheduler->plan, clock);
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
    return hand_to_scheduler(app, plan, std::get<sb::PlanRequest>(read));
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
