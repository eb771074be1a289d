#include "dorvane/core/schedule_text.hpp"

#include "dorvane/core/i18n.hpp"

namespace dorvane::core::schedule {

std::string scheduled_at_text(OverlayAction action, const std::string& clock_time) {
  return filled(
      tr(action == OverlayAction::restart ? N_("Restarting at %s") : N_("Shutting down at %s")),
      "%s", clock_time);
}

std::string cancel_text(OverlayAction action, const std::string& clock_time) {
  const bool restart = action == OverlayAction::restart;
  if (clock_time.empty())
    return tr(restart ? N_("Cancel the scheduled restart") : N_("Cancel the scheduled shutdown"));
  return filled(tr(restart ? N_("Cancel the restart at %s") : N_("Cancel the shutdown at %s")),
                "%s", clock_time);
}

std::string cancel_text(const Plan& plan, const Clock& clock) {
  const auto wall = due_wall(plan, clock);
  return cancel_text(plan.action, wall ? clock_text(clock.local(*wall)) : std::string());
}

std::vector<conditions::Part> plan_parts(const Plan& plan, const conditions::Readings& readings,
                                         bool nothing_holds_back) {
  if (!plan.conditions) return {};
  auto out = conditions::parts(*plan.conditions, readings);
  if (plan.kind == Kind::when_done)
    out.push_back({tr(N_("the busy programs are done")), nothing_holds_back});
  return out;
}

std::string schedule_text(const Plan& plan, const Clock& clock,
                          const std::vector<conditions::Part>& parts) {
  const auto wall = due_wall(plan, clock);
  if (plan.conditions) {
    const auto latest = wall ? std::optional(clock_text(clock.local(*wall))) : std::nullopt;
    return conditions::waiting_text(
        plan.action, parts, latest ? std::optional<std::string_view>(*latest) : std::nullopt);
  }
  if (wall) return scheduled_at_text(plan.action, clock_text(clock.local(*wall)));
  return tr(plan.action == OverlayAction::restart
                ? N_("Restarting when the busy programs are done")
                : N_("Shutting down when the busy programs are done"));
}

std::string schedule_text(const Plan& plan, const Clock& clock) {
  return schedule_text(plan, clock, plan_parts(plan, {}, false));
}

OverlayAction logind_action(std::string_view type) {
  const bool restart = type == "reboot" || type == "dry-reboot";
  return restart ? OverlayAction::restart : OverlayAction::shutdown;
}

std::string logind_clock_text(std::uint64_t usec, const Clock& clock) {
  return clock_text(clock.local(static_cast<std::int64_t>(usec / 1000000)));
}

}  // namespace dorvane::core::schedule
