#pragma once
// The scheduler's interface for other programs on the session bus: its names, the reading of a
// plan given as a dictionary (a{sv}) into what the scheduler is asked for, the callers it
// serves, and the shape of its Status property. The shell turns bus values into `Value`s and
// back; every decision about them is made here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorvane/core/command_line.hpp"
#include "dorvane/core/conditions.hpp"
#include "dorvane/core/overlay_action.hpp"

namespace dorvane::core::scheduler_bus {

inline constexpr std::string_view bus_name = "com.halvik.dorvane-pc";
inline constexpr std::string_view object_path = "/com/halvik/dorvane_pc";
inline constexpr std::string_view interface_name = "com.halvik.dorvane_pc.Scheduler1";

// A bus value of one of the types the interface uses. A value of any other type is kept as its
// type signature, so that the error can name what was given.
struct OtherType {
  std::string signature;
  bool operator==(const OtherType&) const = default;
};
using Clauses = std::vector<std::pair<std::string, bool>>;       // a(sb)
using Pairs = std::vector<std::pair<std::string, std::string>>;  // a(ss)
using Value = std::variant<std::string,                          // s
                           bool,                                 // b
                           std::uint32_t,                        // u
                           std::int64_t,                         // x
                           std::uint64_t,                        // t
                           std::vector<std::uint32_t>,           // au
                           std::vector<std::string>,             // as
                           Clauses, Pairs, OtherType>;
// An a{sv}, by key. A key given twice is refused by the shell before it gets here.
using Dict = std::map<std::string, Value, std::less<>>;

// The type signature of a value.
std::string signature(const Value& value);

// What `Schedule` asks for.
struct PlanRequest {
  OverlayAction action = OverlayAction::shutdown;
  // `in`, `at` (made a delay from now: see read_plan), `time` (a time of day) or `when-done`;
  // none: as soon as the
  // conditions hold, or, without conditions, as soon as nothing holds the power-off back.
  std::optional<When> when;
  std::optional<int> seconds;  // the countdown's length
  conditions::Conditions conditions;
  bool operator==(const PlanRequest&) const = default;
};

// A plan that cannot be done, with the key it is about and a sentence for the caller.
struct PlanError {
  std::string key;
  std::string message;
  bool operator==(const PlanError&) const = default;
};

// The plan `plan` as the scheduler is to take it, `now` being the wall clock's Unix time.
// Every key is read strictly: an unknown key, a value of the wrong type or out of bounds, or
// keys that contradict each other (two moments) are an error naming the key. `at` is an
// absolute moment, not a time of day: it is taken as the delay from now to it, counted on the
// boot clock like `in`, so that no time zone moves it and time asleep counts; it must lie ahead,
// within the longest delay.
std::variant<PlanRequest, PlanError> read_plan(const Dict& plan, std::int64_t now);

// Only programs of the user the scheduler runs as may use it; a caller whose user the bus could
// not tell is refused too.
bool caller_allowed(std::optional<std::uint32_t> caller_uid, std::uint32_t own_uid);

// One "power off once I am done" from a program: who asked, and why, as it said.
struct Hold {
  std::string who;
  std::string why;
  bool operator==(const Hold&) const = default;
};
// `who` and `why` as a program may give them: `who` non-empty, each at most this long, valid
// UTF-8 without control characters. Unset when they are fine, else the error's sentence.
inline constexpr std::size_t max_hold_text = 200;
std::optional<std::string> hold_refusal(std::string_view who, std::string_view why);

// What the Status property says.
struct StatusInput {
  // "none", "in", "at", "when-done", "conditions" (they alone decide) or "holds", with its action
  // and, where known, its Unix moment.
  std::string scheduled = "none";
  OverlayAction action = OverlayAction::shutdown;
  std::optional<std::int64_t> moment;
  std::string text;  // as the tray's first item says it; empty for nothing
  std::vector<conditions::Part> conditions;
  std::vector<Hold> holds;
};
// Keys: `scheduled` (s), `action` (s: "poweroff" or "restart"), `moment` (x, only where
// known), `text` (s), `conditions` (a(sb): each clause and whether it holds now, the holds'
// among them), `holds` (a(ss): who and why).
Dict status(const StatusInput& input);

}  // namespace dorvane::core::scheduler_bus
