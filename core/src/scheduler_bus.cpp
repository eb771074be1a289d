/*
 * Turns a dictionary of typed values into a checked PlanRequest, and the state of a schedule into
 * such a dictionary. read_plan first matches each key and its type against known_keys, with
 * signature naming the type, and only then reads the values; the first problem found ends it with
 * a PlanError. Other functions decide whether a caller is allowed and whether the texts of a hold
 * are acceptable. Nothing here keeps state or does the scheduling itself, and the current time
 * comes in as an argument.
 */
#include "dorvane/core/scheduler_bus.hpp"

#include <chrono>

#include "dorvane/core/countdown.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::core::scheduler_bus {
namespace {

// Gathers several lambdas into one callable, so that std::visit picks the one whose parameter fits
// the value held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The keys a plan may have, each with the type it must have.
constexpr struct {
  std::string_view key, type;
} known_keys[] = {
    {"action", "s"},
    {"in", "t"},
    {"at", "x"},
    {"time", "s"},
    {"when-done", "b"},
    {"seconds", "u"},
    {"after-pids", "au"},
    {"after-names", "as"},
    {"when-idle", "t"},
    {"when-quiet", "t"},
    {"after-playback", "b"},
};

// The key is stored on its own and also quoted at the head of the message, as in "at": lies in the
// past.
PlanError error(std::string_view key, std::string message) {
  return PlanError{std::string(key), "\"" + std::string(key) + "\": " + std::move(message)};
}

bool plain_text(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  for (const char c : text) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would compare below
    // 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

// OtherType brings its own signature, so that a refusal can name a type that has no alternative of
// its own.
std::string signature(const Value& value) {
  return std::visit(Overloaded{
                        [](const std::string&) -> std::string { return "s"; },
                        [](bool) -> std::string { return "b"; },
                        [](std::uint32_t) -> std::string { return "u"; },
                        [](std::int64_t) -> std::string { return "x"; },
                        [](std::uint64_t) -> std::string { return "t"; },
                        [](const std::vector<std::uint32_t>&) -> std::string { return "au"; },
                        [](const std::vector<std::string>&) -> std::string { return "as"; },
                        [](const Clauses&) -> std::string { return "a(sb)"; },
                        [](const Pairs&) -> std::string { return "a(ss)"; },
                        [](const OtherType& other) { return other.signature; },
                    },
                    value);
}

std::variant<PlanRequest, PlanError> read_plan(const Dict& plan, std::int64_t now) {
  // The std::get calls further down throw on a wrong alternative and count on this pass having
  // checked the types. An "in" sent as "u", for instance, stops here because "t" is required.
  for (const auto& [key, value] : plan) {
    bool known = false;
    for (const auto& k : known_keys) {
      if (k.key != key) continue;
      known = true;
      if (signature(value) != k.type)
        return error(key, "must be of type \"" + std::string(k.type) + "\", not \"" +
                              signature(value) + "\"");
    }
    if (!known) return error(key, "is not a key of a plan");
  }

  PlanRequest request;
  const auto max_delay_seconds = std::chrono::seconds(max_delay).count();
  if (const auto it = plan.find("action"); it != plan.end()) {
    const auto& word = std::get<std::string>(it->second);
    if (word == "poweroff")
      request.action = OverlayAction::shutdown;
    else if (word == "restart")
      request.action = OverlayAction::restart;
    else
      return error("action", "must be \"poweroff\" or \"restart\"");
  }
  // The moments, of which a plan has one at most.
  std::optional<std::string_view> moment_key;
  // Refuses a second moment and names the earlier one: with "in" and "time" both given, the error
  // is about "time" and mentions "in".
  const auto one_moment = [&](std::string_view key) -> std::optional<PlanError> {
    if (moment_key) return error(key, "cannot be given with \"" + std::string(*moment_key) + "\"");
    moment_key = key;
    return std::nullopt;
  };
  if (const auto it = plan.find("in"); it != plan.end()) {
    const auto delay = std::get<std::uint64_t>(it->second);
    // Compared while still unsigned, so that a huge value is refused before it becomes a signed
    // count of seconds.
    if (delay == 0 || delay > static_cast<std::uint64_t>(max_delay_seconds))
      return error("in", "must be from 1 to " + std::to_string(max_delay_seconds) + " seconds");
    moment_key = "in";  // the first of them
    request.when = AfterDelay{std::chrono::seconds(delay)};
  }
  if (const auto it = plan.find("at"); it != plan.end()) {
    if (auto clash = one_moment("at")) return *clash;
    const auto at = std::get<std::int64_t>(it->second);
    // With past moments turned away, the delay made below is positive: now 1000 and at 1600 give
    // 600 seconds, in the same form that "in" produces.
    if (at <= now) return error("at", "lies in the past");
    if (at - now > max_delay_seconds)
      return error("at", "lies more than " + std::to_string(max_delay_seconds) + " seconds ahead");
    request.when = AfterDelay{std::chrono::seconds(at - now)};
  }
  // A time of day, as `--at` gives it: the next time the local clock shows it, following
  // changes of the clock and of the time zone.
  if (const auto it = plan.find("time"); it != plan.end()) {
    if (auto clash = one_moment("time")) return *clash;
    const auto time = parse_clock_time(std::get<std::string>(it->second));
    if (!time) return error("time", "must be a time of day such as \"23:30\"");
    request.when = AtClockTime{*time};
  }
  // A false value counts as if the key were absent, so it does not clash with a moment.
  if (const auto it = plan.find("when-done"); it != plan.end() && std::get<bool>(it->second)) {
    if (auto clash = one_moment("when-done")) return *clash;
    request.when = WhenDone{};
  }
  if (const auto it = plan.find("seconds"); it != plan.end()) {
    const auto seconds = std::get<std::uint32_t>(it->second);
    if (seconds < static_cast<std::uint32_t>(min_countdown_seconds) ||
        seconds > static_cast<std::uint32_t>(max_countdown_seconds))
      return error("seconds", "must be from " + std::to_string(min_countdown_seconds) + " to " +
                                  std::to_string(max_countdown_seconds));
    request.seconds = static_cast<int>(seconds);
  }

  auto& conditions = request.conditions;
  if (const auto it = plan.find("after-pids"); it != plan.end()) {
    for (const auto pid : std::get<std::vector<std::uint32_t>>(it->second)) {
      // The PID is stored as a signed 32-bit number, so a value above its largest is refused and
      // not wrapped to a negative one.
      if (pid == 0 || pid > 0x7fffffffu) return error("after-pids", "holds a PID that is none");
      conditions::Process process;
      process.pid = static_cast<std::int32_t>(pid);
      conditions.processes.push_back(std::move(process));
    }
  }
  if (const auto it = plan.find("after-names"); it != plan.end()) {
    for (const auto& name : std::get<std::vector<std::string>>(it->second)) {
      if (!conditions::valid_process_name(name))
        return error("after-names", "holds a name that is no program's name");
      conditions::Process process;
      process.name = name;
      conditions.processes.push_back(std::move(process));
    }
  }
  // Both keys follow one rule and differ only in the field they fill; a missing key leaves its
  // field as it was.
  for (const std::string_view key : {"when-idle", "when-quiet"}) {
    const auto it = plan.find(key);
    if (it == plan.end()) continue;
    const auto length = std::get<std::uint64_t>(it->second);
    if (length == 0 || length > static_cast<std::uint64_t>(max_delay_seconds))
      return error(key, "must be from 1 to " + std::to_string(max_delay_seconds) + " seconds");
    (key == "when-idle" ? conditions.idle : conditions.quiet) = std::chrono::seconds(length);
  }
  if (const auto it = plan.find("after-playback"); it != plan.end())
    conditions.no_playback = std::get<bool>(it->second);
  return request;
}

// A caller whose user is unknown is refused, just like one with another uid.
bool caller_allowed(std::optional<std::uint32_t> caller_uid, std::uint32_t own_uid) {
  return caller_uid && *caller_uid == own_uid;
}

// Gives the reason for a refusal, or nothing when both texts will do. Only "who" is required; an
// empty "why" passes.
std::optional<std::string> hold_refusal(std::string_view who, std::string_view why) {
  if (who.empty()) return "\"who\" must name the program that holds";
  for (const auto& [name, text] : {std::pair{"who", who}, std::pair{"why", why}}) {
    if (text.size() > max_hold_text)
      return "\"" + std::string(name) + "\" must be at most " + std::to_string(max_hold_text) +
             " bytes";
    if (!plain_text(text))
      return "\"" + std::string(name) + "\" must be UTF-8 text without control characters";
  }
  return std::nullopt;
}

Dict status(const StatusInput& input) {
  Dict out;
  out["scheduled"] = input.scheduled;
  out["action"] = std::string(input.action == OverlayAction::restart ? "restart" : "poweroff");
  // The key is left out when there is no moment, so a reader must look for it first; status_json
  // turns its absence into null.
  if (input.moment) out["moment"] = *input.moment;
  out["text"] = input.text;
  Clauses clauses;
  for (const auto& part : input.conditions) clauses.emplace_back(part.clause, part.holds);
  out["conditions"] = std::move(clauses);
  Pairs holds;
  for (const auto& hold : input.holds) holds.emplace_back(hold.who, hold.why);
  out["holds"] = std::move(holds);
  return out;
}

}  // namespace dorvane::core::scheduler_bus
