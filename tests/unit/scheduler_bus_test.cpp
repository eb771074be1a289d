/*
 * Checks what a scheduler offers on D-Bus without a bus: dictionaries built by hand go straight
 * into the functions that read and answer them. A plan goes through read_plan, which yields either
 * a PlanRequest or a PlanError naming the key at fault; two tables cover the two outcomes. The
 * remaining tests cover which user may call, which texts a hold may carry, and the dictionary that
 * reports the current state. The tests share only a fixed present moment and two small builders,
 * so they can run in any order.
 */
#include "dorvane/core/scheduler_bus.hpp"

#include <gtest/gtest.h>

namespace dorvane::core::scheduler_bus {
namespace {

using namespace std::chrono_literals;

// The present is handed to read_plan as an argument, so the "at" cases can sit exactly on a limit:
// now itself is already refused as past, and now + 604801 is one second too far.
constexpr std::int64_t now = 1'700'000'000;

// Sets the PID alone and leaves the other fields at their defaults, which is what a request read
// from "after-pids" is compared with.
conditions::Process pid(std::int32_t n) {
  conditions::Process p;
  p.pid = n;
  return p;
}
conditions::Process named(std::string n) {
  conditions::Process p;
  p.name = std::move(n);
  return p;
}

TEST(SchedulerBusPlan, EachKeyReadIntoTheRequest) {
  struct Case {
    const char* name;
    Dict plan;
    PlanRequest expected;
  };
  // Starts from a default PlanRequest and lets the case change it, so each expected value spells
  // out just what its keys alter. An empty plan and "poweroff" both expect the untouched default.
  const auto request = [](auto&& fill) {
    PlanRequest r;
    fill(r);
    return r;
  };
  const Case cases[] = {
      {"empty: as soon as nothing holds the power-off back", {}, {}},
      {"poweroff", {{"action", std::string("poweroff")}}, {}},
      {"restart", {{"action", std::string("restart")}}, request([](PlanRequest& r) {
         r.action = OverlayAction::restart;
       })},
      {"in", {{"in", std::uint64_t{90}}}, request([](PlanRequest& r) {
         r.when = AfterDelay{90s};
       })},
      {"at is a delay from now", {{"at", std::int64_t{now + 3600}}}, request([](PlanRequest& r) {
         // An absolute moment becomes a delay: now + 3600 less now gives 3600 s, the same kind of
         // value that "in" produces.
         r.when = AfterDelay{3600s};
       })},
      {"a time of day, as --at gives it",
       {{"time", std::string("23:30")}},
       request([](PlanRequest& r) {
         // Unlike "at", a time of day is kept as a clock time and not turned into a delay here.
         r.when = AtClockTime{{23, 30}};
       })},
      {"when-done", {{"when-done", true}}, request([](PlanRequest& r) { r.when = WhenDone{}; })},
      {"when-done false asks for nothing", {{"when-done", false}}, {}},
      {"in with when-done false",
       {{"in", std::uint64_t{60}}, {"when-done", false}},
       request([](PlanRequest& r) { r.when = AfterDelay{60s}; })},
      {"seconds", {{"seconds", std::uint32_t{30}}}, request([](PlanRequest& r) {
         r.seconds = 30;
       })},
      {"after-pids and after-names, in that order",
       {{"after-pids", std::vector<std::uint32_t>{42, 7}},
        {"after-names", std::vector<std::string>{"rsync"}}},
       request([](PlanRequest& r) {
         // PIDs keep the order the caller gave, 42 before 7, and names follow them.
         r.conditions.processes = {pid(42), pid(7), named("rsync")};
       })},
      {"when-idle, when-quiet, after-playback",
       {{"when-idle", std::uint64_t{600}},
        {"when-quiet", std::uint64_t{300}},
        {"after-playback", true}},
       request([](PlanRequest& r) {
         r.conditions.idle = 600s;
         r.conditions.quiet = 300s;
         r.conditions.no_playback = true;
       })},
      {"a latest moment with conditions",
       {{"in", std::uint64_t{3600}}, {"after-names", std::vector<std::string>{"ffmpeg"}}},
       request([](PlanRequest& r) {
         // A moment and conditions can stand in one request; neither replaces the other.
         r.when = AfterDelay{3600s};
         r.conditions.processes = {named("ffmpeg")};
       })},
  };
  for (const auto& c : cases) {
    const auto read = read_plan(c.plan, now);
    // The message after << is evaluated only when the assertion fails, so std::get<PlanError> is
    // not reached for a plan that was read well.
    ASSERT_TRUE(std::holds_alternative<PlanRequest>(read))
        << c.name << ": " << std::get<PlanError>(read).message;
    EXPECT_EQ(std::get<PlanRequest>(read), c.expected) << c.name;
  }
}

// Limits are tried one step outside: 0 and 604801 for "in", 4 and 301 for "seconds", and
// 0x80000000, the first value too large for a signed 32-bit PID. Where two keys exclude each
// other, the error is filed under one and its message mentions the other: "in" together with "at"
// is reported as "at", with "in" in the text.
TEST(SchedulerBusPlan, ABadPlanNamesItsKey) {
  struct Case {
    Dict plan;
    std::string key;
    std::string says;
  };
  const Case cases[] = {
      {{{"colour", std::string("red")}}, "colour", "is not a key"},
      {{{"In", std::uint64_t{5}}}, "In", "is not a key"},
      {{{"action", std::string("hibernate")}}, "action", "\"poweroff\" or \"restart\""},
      {{{"action", std::uint32_t{1}}}, "action", "type \"s\", not \"u\""},
      {{{"in", std::uint32_t{60}}}, "in", "type \"t\", not \"u\""},
      {{{"in", std::uint64_t{0}}}, "in", "from 1 to 604800"},
      {{{"in", std::uint64_t{604801}}}, "in", "from 1 to 604800"},
      {{{"at", std::int64_t{now}}}, "at", "in the past"},
      {{{"at", std::int64_t{now - 10}}}, "at", "in the past"},
      {{{"at", std::int64_t{now + 604801}}}, "at", "more than 604800"},
      {{{"at", std::uint64_t{now + 60}}}, "at", "type \"x\", not \"t\""},
      {{{"in", std::uint64_t{60}}, {"at", std::int64_t{now + 60}}}, "at", "with \"in\""},
      {{{"in", std::uint64_t{60}}, {"when-done", true}}, "when-done", "with \"in\""},
      {{{"at", std::int64_t{now + 60}}, {"when-done", true}}, "when-done", "with \"at\""},
      {{{"time", std::string("25:00")}}, "time", "a time of day"},
      {{{"time", std::string("noon")}}, "time", "a time of day"},
      {{{"in", std::uint64_t{60}}, {"time", std::string("23:30")}}, "time", "with \"in\""},
      {{{"when-done", std::string("yes")}}, "when-done", "type \"b\""},
      {{{"seconds", std::uint32_t{4}}}, "seconds", "from 5 to 300"},
      {{{"seconds", std::uint32_t{301}}}, "seconds", "from 5 to 300"},
      {{{"after-pids", std::vector<std::uint32_t>{0}}}, "after-pids", "PID"},
      {{{"after-pids", std::vector<std::uint32_t>{0x80000000u}}}, "after-pids", "PID"},
      {{{"after-pids", std::vector<std::string>{"1"}}}, "after-pids", "type \"au\", not \"as\""},
      {{{"after-names", std::vector<std::string>{"a/b"}}}, "after-names", "no program's name"},
      {{{"after-names", std::vector<std::string>{""}}}, "after-names", "no program's name"},
      {{{"when-idle", std::uint64_t{0}}}, "when-idle", "from 1"},
      {{{"when-quiet", std::uint64_t{0}}}, "when-quiet", "from 1"},
      {{{"after-playback", OtherType{"a{sv}"}}}, "after-playback", "not \"a{sv}\""},
  };
  for (const auto& c : cases) {
    const auto read = read_plan(c.plan, now);
    ASSERT_TRUE(std::holds_alternative<PlanError>(read)) << c.key;
    const auto& error = std::get<PlanError>(read);
    EXPECT_EQ(error.key, c.key);
    // The key is looked for with its quotes, so that "in" is not found by chance inside ordinary
    // words such as "in the past".
    EXPECT_NE(error.message.find("\"" + c.key + "\""), std::string::npos) << error.message;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

TEST(SchedulerBusCallers, OnlyTheSameUser) {
  EXPECT_TRUE(caller_allowed(1000u, 1000u));
  EXPECT_FALSE(caller_allowed(65534u, 1000u));
  EXPECT_FALSE(caller_allowed(0u, 1000u));  // not even the administrator's programs
  // A caller whose user is not known is refused, just like a different one.
  EXPECT_FALSE(caller_allowed(std::nullopt, 1000u));
}

// An empty result means the hold is accepted. The reason may be empty but the name may not, and a
// text of exactly max_hold_text characters still passes.
TEST(SchedulerBusHolds, WhoAndWhyAreShortPlainText) {
  EXPECT_EQ(hold_refusal("backup", "copying files"), std::nullopt);
  EXPECT_EQ(hold_refusal("backup", ""), std::nullopt);
  EXPECT_EQ(hold_refusal(std::string(max_hold_text, 'a'), ""), std::nullopt);
  // The list's type is written out because nested braces alone give the loop nothing to deduce it
  // from. After the missing name and the two texts one character too long come a line break, an
  // escape sequence and bytes that are not valid UTF-8.
  for (const auto& [who, why] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", "why"},
           {std::string(max_hold_text + 1, 'a'), ""},
           {"a", std::string(max_hold_text + 1, 'a')},
           {"line\nbreak", ""},
           {"a", "\x1b[2J"},
           {"\xff\xfe", ""},
       })
    EXPECT_NE(hold_refusal(who, why), std::nullopt) << who << " / " << why;
}

TEST(SchedulerBusStatus, SaysEachPartWithItsType) {
  StatusInput input;
  input.scheduled = "in";
  input.action = OverlayAction::restart;
  input.moment = now + 60;
  input.text = "Restarting at 12:01";
  input.conditions = {{"backup is done", false}};
  input.holds = {{"backup", "copying"}};
  // The expected values are built with explicit types, since a D-Bus reader depends on the type as
  // well as the content.
  const auto dict = status(input);
  EXPECT_EQ(dict.at("scheduled"), Value(std::string("in")));
  EXPECT_EQ(dict.at("action"), Value(std::string("restart")));
  EXPECT_EQ(dict.at("moment"), Value(std::int64_t{now + 60}));
  EXPECT_EQ(dict.at("text"), Value(std::string("Restarting at 12:01")));
  EXPECT_EQ(dict.at("conditions"), Value(Clauses{{"backup is done", false}}));
  EXPECT_EQ(dict.at("holds"), Value(Pairs{{"backup", "copying"}}));

  // With nothing scheduled, "scheduled" and "action" are still present, while "moment" is left
  // out, so a reader has to test for it first.
  const auto nothing = status({});
  EXPECT_EQ(nothing.at("scheduled"), Value(std::string("none")));
  EXPECT_EQ(nothing.at("action"), Value(std::string("poweroff")));
  EXPECT_FALSE(nothing.contains("moment"));
  // An empty array still has to carry its element type on D-Bus, so the signature is checked even
  // with no holds.
  EXPECT_EQ(signature(nothing.at("holds")), "a(ss)");
}

}  // namespace
}  // namespace dorvane::core::scheduler_bus
