/*
 * Words a schedule for people: what is planned, how to cancel it, and the replies to both. A
 * plan's moment comes from due_wall as an optional wall-clock time, and where there is none a
 * sentence without a time is chosen. For a plan with conditions, plan_parts makes the clauses that
 * schedule_text hands to waiting_text. Nothing here is kept between calls.
 */
#include "dorvane/core/schedule_text.hpp"

#include <algorithm>
#include <chrono>

#include "dorvane/core/i18n.hpp"

namespace dorvane::core::schedule {

std::string scheduled_at_text(OverlayAction action, const std::string& clock_time) {
  return filled(
      tr(action == OverlayAction::restart ? N_("Restarting at %s") : N_("Shutting down at %s")),
      "%s", clock_time);
}

// An empty time stands for no known moment; the overload for a plan passes one when due_wall gives
// nothing.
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
  // Waiting for the busy programs is the plan's kind, not one of its conditions, so its clause is
  // added here, after theirs.
  if (plan.kind == Kind::when_done)
    out.push_back({tr(N_("the busy programs are done")), nothing_holds_back});
  return out;
}

std::string schedule_text(const Plan& plan, const Clock& clock,
                          const std::vector<conditions::Part>& parts) {
  const auto wall = due_wall(plan, clock);
  if (plan.conditions) {
    // waiting_text gets only a view of this string, so it has to live until that call returns.
    const auto latest = wall ? std::optional(clock_text(clock.local(*wall))) : std::nullopt;
    return conditions::waiting_text(
        plan.action, parts, latest ? std::optional<std::string_view>(*latest) : std::nullopt);
  }
  if (wall) return scheduled_at_text(plan.action, clock_text(clock.local(*wall)));
  return tr(plan.action == OverlayAction::restart
                ? N_("Restarting when the busy programs are done")
                : N_("Shutting down when the busy programs are done"));
}

// With no readings at hand, the busy programs' clause counts as not yet met.
std::string schedule_text(const Plan& plan, const Clock& clock) {
  return schedule_text(plan, clock, plan_parts(plan, {}, false));
}

std::string scheduled_reply(std::string_view text, std::optional<std::int64_t> moment,
                            std::int64_t now) {
  std::string out;
  if (moment) {
    auto left = std::max<std::int64_t>(*moment - now, 0);
    // From a minute up, the time is rounded to the nearest minute: 89 seconds become 60, 90 become
    // 120. Shorter times keep their seconds.
    if (left >= 60) left = (left + 30) / 60 * 60;
    // TRANSLATORS: %what is what is scheduled ("Shutting down at 21:53"), %left the time until
    // it ("30 minutes").
    out = filled(filled(tr(N_("%what, in %left.")), "%what", text), "%left",
                 conditions::duration_text(std::chrono::seconds(left)));
  } else {
    // TRANSLATORS: %what is what is scheduled ("Shutting down when the busy programs are done").
    out = filled(tr(N_("%what.")), "%what", text);
  }
  // TRANSLATORS: %command is the command line that cancels, "dorvane-pc --cancel".
  return out + " " + filled(tr(N_("To cancel: %command")), "%command", "dorvane-pc --cancel");
}

std::string cancelled_reply(std::string_view scheduled, OverlayAction action,
                            std::optional<std::int64_t> moment, const Clock& clock) {
  // Decided before the action and moment are looked at, so their values do not matter here.
  if (scheduled == "none") return tr(N_("Nothing was scheduled"));
  const bool restart = action == OverlayAction::restart;
  if (!moment)
    return tr(restart ? N_("Cancelled the scheduled restart")
                      : N_("Cancelled the scheduled shutdown"));
  return filled(
      tr(restart ? N_("Cancelled the restart at %s") : N_("Cancelled the shutdown at %s")), "%s",
      clock_text(clock.local(*moment)));
}

OverlayAction logind_action(std::string_view type) {
  const bool restart = type == "reboot" || type == "dry-reboot";
  return restart ? OverlayAction::restart : OverlayAction::shutdown;
}

std::string logind_clock_text(std::uint64_t usec, const Clock& clock) {
  // The microseconds are cut off, not rounded: 1999999 gives second 1.
  return clock_text(clock.local(static_cast<std::int64_t>(usec / 1000000)));
}

}  // namespace dorvane::core::schedule
