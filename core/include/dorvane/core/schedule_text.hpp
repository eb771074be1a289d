#pragma once
// What is scheduled, in words, translated: for the tray, the notices and `--status`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/core/conditions.hpp"
#include "dorvane/core/overlay_action.hpp"
#include "dorvane/core/schedule.hpp"

namespace dorvane::core::schedule {

// "Shutting down at 23:30".
std::string scheduled_at_text(OverlayAction action, const std::string& clock_time);
// "Shutting down at 23:30", "Restarting when the busy programs are done".
// A plan with conditions says what it still waits for, by `parts`, and its latest moment:
// "Shutting down when rsync has ended, at 03:00 at the latest"; the other form reads nothing
// and names every condition.
std::string schedule_text(const Plan& plan, const Clock& clock);
std::string schedule_text(const Plan& plan, const Clock& clock,
                          const std::vector<conditions::Part>& parts);
// The conditions of a plan as the readings stand, with the busy programs besides for a plan
// `when_done`; none for a plan without conditions.
std::vector<conditions::Part> plan_parts(const Plan& plan, const conditions::Readings& readings,
                                         bool nothing_holds_back);
// What cancels it says which it cancels: "Cancel the shutdown at 23:30"; a clock time that is
// empty says "Cancel the scheduled shutdown".
std::string cancel_text(OverlayAction action, const std::string& clock_time);
std::string cancel_text(const Plan& plan, const Clock& clock);

// What a launch that scheduled says once the running Dorvane has it, from its Status: what is
// scheduled, how long until its moment where it has one, and how to cancel it: "Shutting down
// at 21:53, in 30 minutes. To cancel: dorvane-pc --cancel". The time left is said in whole
// minutes from a minute on, so that the call's own moments do not show as "29 minutes 59
// seconds".
std::string scheduled_reply(std::string_view text, std::optional<std::int64_t> moment,
                            std::int64_t now);
// What a launch that cancelled says, from the Status before the cancel: "Cancelled the
// shutdown at 21:53", "Cancelled the scheduled restart" (no moment) or, where `scheduled` was
// "none", "Nothing was scheduled".
std::string cancelled_reply(std::string_view scheduled, OverlayAction action,
                            std::optional<std::int64_t> moment, const Clock& clock);

// The login manager's scheduled shutdown, by its type ("poweroff", "reboot", "dry-reboot", ...)
// and its moment in microseconds since the epoch.
OverlayAction logind_action(std::string_view type);
std::string logind_clock_text(std::uint64_t usec, const Clock& clock);

}  // namespace dorvane::core::schedule
