// The command dispatcher: which names it answers, what each command does to the overlay and
// the page, and which programs it starts. A recording fake `systemctl` is the
// whole search path, so every program start is observable and none reaches the real one.

#include "commands.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "dorvane/core/commands.hpp"
#include "fake_app.hpp"
#include "overlay.hpp"
#include "power.hpp"
#include "support.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Call;
using test::hiding;
using test::showing;
using test::window_call;

struct Answer {
  bool known = false;
  int replies = 0;
  std::optional<json> value;
  std::optional<std::string> error;
};

// What the page sends: the showing it is in, for the commands that act on one.
json page_args(shell::App& app, const std::string& name) {
  const auto command = core::command_from_name(name);
  if (!command || !core::names_showing(*command)) return json::object();
  return json{{"showing", overlay_now(app).showing}};
}

// The answer is filled in whenever the reply comes, which may be after the dispatch returned.
std::shared_ptr<Answer> call(shell::App& app, const std::string& name,
                             std::optional<json> args = std::nullopt) {
  if (!args) args = page_args(app, name);
  auto answer = std::make_shared<Answer>();
  auto record = [answer](shell::Result<json> result) {
    ++answer->replies;
    if (result)
      answer->value = result.value();
    else
      answer->error = result.error();
  };
  shell::Invoke invoke{name, std::move(*args), app, "overlay-main", "overlay-main", record};
  answer->known = dispatch(invoke);
  return answer;
}

// The program as the set-up hook leaves it: the overlay shown and counting for a power-off.
class Dispatch : public testing::Test {
 protected:
  void SetUp() override {
    systemctl.install();
    create_overlay_windows(app);
    app.page_ready();
    show_overlay(app, OverlayAction::shutdown);
    app.window_shown();
    app.clear_calls();
  }

  // Runs a command and waits for its answer, for whatever it started to finish and for its end
  // to be heard, so the log is complete and the next request may start.
  Answer run(const std::string& name, std::optional<json> args = std::nullopt) {
    auto answer = call(app, name, std::move(args));
    EXPECT_TRUE(test::pump_until([&] { return !answer->known || answer->replies > 0; }))
        << "no answer";
    EXPECT_TRUE(test::pump_until([&] {
      return !test::any_running_child() && !app.overlay().request;
    })) << "a started program did not finish";
    return *answer;
  }

  bool shown() { return app.window("overlay-main")->visible(); }

  test::FakeSystemctl systemctl;
  test::FakeApp app;
  // The clean-up empties folders named by these; point them away from anything real.
  test::TempDir temp;
  test::ScopedEnv temp_env{"TEMP", temp.path().string()};
  test::ScopedEnv local_app_data{"LOCALAPPDATA", std::nullopt};
  test::ScopedEnv program_data{"ProgramData", std::nullopt};
  test::ScopedEnv system_root{"SystemRoot", std::nullopt};
  test::ScopedEnv cache_home{"XDG_CACHE_HOME", std::nullopt};
  test::ScopedEnv home{"HOME", std::nullopt};
  // The clean-up's notification must not reach the desktop of whoever runs the tests.
  test::TempDir no_bus;
  test::ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS",
                              "unix:path=" + (no_bus.path() / "bus").string()};
};

struct CommandCase {
  const char* name;
  std::vector<Call> calls;
  std::vector<std::string> programs;
  bool shown_after;
};

class EachCommand : public Dispatch,
                    public testing::WithParamInterface<std::tuple<CommandCase, json>> {};

// The commands that act on a showing read the one the page names; the others read nothing, so
// every shape of arguments gives the same result.
TEST_P(EachCommand, AnswersNullOnceAndDoesItsPart) {
  const auto& [c, args] = GetParam();
  const auto command = core::command_from_name(c.name);
  const auto answer = run(c.name, core::names_showing(*command) ? page_args(app, c.name) : args);

  EXPECT_TRUE(answer.known);
  EXPECT_EQ(answer.replies, 1);
  ASSERT_TRUE(answer.value) << *answer.error;
  EXPECT_TRUE(answer.value->is_null());
  EXPECT_EQ(app.calls(), c.calls);
  EXPECT_EQ(test::sorted(systemctl.lines()), test::sorted(c.programs));
  EXPECT_EQ(shown(), c.shown_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EachCommand,
    testing::Combine(testing::Values(CommandCase{"confirm_shutdown", {}, {"[poweroff]"}, true},
                                     CommandCase{"confirm_restart", {}, {"[reboot]"}, true},
                                     CommandCase{
                                         "confirm_hibernate", hiding(), {"[hibernate]"}, false},
                                     CommandCase{"confirm_suspend", hiding(), {"[suspend]"}, false},
                                     CommandCase{"cancel_shutdown", hiding(), {}, false},
                                     CommandCase{"trigger_overlay", showing(), {}, true},
                                     CommandCase{"free_up_space", {}, {}, true},
                                     CommandCase{"close_all_open_windows", {}, {}, true}),
                     testing::Values(json::object(), json{{"action", "restart"}},
                                     json{{"guard", false}, {"app", nullptr}}, json(nullptr))),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_args" + std::to_string(info.index % 4);
    });

// A request or cancel must name its showing, and nothing else, or nothing is done.
TEST_F(Dispatch, ShowingCommandsRefuseArgumentsThatNameNoShowing) {
  for (const char* name : {"confirm_shutdown", "confirm_restart", "confirm_hibernate",
                           "confirm_suspend", "cancel_shutdown"}) {
    for (const json& args : {json::object(), json{{"action", "restart"}}, json(nullptr),
                             json{{"showing", 1}, {"action", "restart"}}, json{{"showing", "1"}}}) {
      SCOPED_TRACE(std::string(name) + " " + args.dump());
      const auto answer = run(name, args);
      EXPECT_TRUE(answer.known);
      EXPECT_EQ(answer.replies, 1);
      EXPECT_TRUE(answer.error);
    }
  }
  EXPECT_TRUE(app.calls().empty());
  EXPECT_TRUE(systemctl.lines().empty());
  EXPECT_TRUE(shown());
}

// A zero or a cancel already on its way from a showing that has been cancelled arrives after the
// next one began: it is dropped, and the page's word for the current showing still acts.
TEST_F(Dispatch, RequestsFromAnEarlierShowingAreDropped) {
  const json first = page_args(app, "confirm_shutdown");
  run("cancel_shutdown");
  show_overlay(app, OverlayAction::shutdown);
  app.window_shown();
  app.clear_calls();

  for (const char* name : {"confirm_shutdown", "confirm_restart", "cancel_shutdown"}) {
    const auto answer = run(name, first);
    ASSERT_TRUE(answer.value) << *answer.error;
  }
  EXPECT_TRUE(app.calls().empty());
  EXPECT_TRUE(systemctl.lines().empty());
  EXPECT_TRUE(shown());

  run("confirm_shutdown");
  EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[poweroff]"});
}

TEST_F(Dispatch, NamesOutsideTheTableAreLeftToTheBridge) {
  const char* names[] = {"Confirm_shutdown",
                         "CONFIRM_SHUTDOWN",
                         "confirm_shutdown ",
                         " confirm_shutdown",
                         "confirm_shutdown\n",
                         "confirm-shutdown",
                         "confirmShutdown",
                         "confirm_hibernate ",
                         "Trigger_overlay",
                         "cancel_shutdown\t",
                         "close_all_open_windows ",
                         "free_up_space ",
                         "confirm",
                         "",
                         "plugin:opener|open_url"};
  for (const char* name : names) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    const auto answer = run(name);
    EXPECT_FALSE(answer.known);
    EXPECT_EQ(answer.replies, 0);
  }
  EXPECT_TRUE(app.calls().empty());
  EXPECT_TRUE(systemctl.lines().empty());
  EXPECT_TRUE(shown());
}

// A step is a command name, or a showing of the overlay from outside the page ("<show>" for a
// power-off as from a later launch, "<show restart>" as from the tray menu).
struct SequenceCase {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> programs;
};

class CommandSequence : public Dispatch, public testing::WithParamInterface<SequenceCase> {};

TEST_P(CommandSequence, StartsOnePowerActionPerShowing) {
  for (const auto& step : GetParam().steps) {
    SCOPED_TRACE(step);
    if (step == "<show>") {
      show_overlay(app, OverlayAction::shutdown);
    } else if (step == "<show restart>") {
      show_overlay(app, OverlayAction::restart);
    } else {
      const auto answer = run(step);
      ASSERT_TRUE(answer.known);
      ASSERT_EQ(answer.replies, 1);
      ASSERT_TRUE(answer.value) << *answer.error;
      EXPECT_TRUE(answer.value->is_null());
    }
  }
  EXPECT_EQ(test::sorted(systemctl.lines()), test::sorted(GetParam().programs));
}

INSTANTIATE_TEST_SUITE_P(
    Guard, CommandSequence,
    testing::Values(
        SequenceCase{
            "TwoShutdownsStartOne", {"confirm_shutdown", "confirm_shutdown"}, {"[poweroff]"}},
        SequenceCase{"RestartAfterShutdownStartsNothing",
                     {"confirm_shutdown", "confirm_restart"},
                     {"[poweroff]"}},
        SequenceCase{"ShutdownAfterRestartStartsNothing",
                     {"confirm_restart", "confirm_shutdown"},
                     {"[reboot]"}},
        SequenceCase{"NothingAfterCancelUntilShownAgain",
                     {"cancel_shutdown", "confirm_shutdown", "confirm_restart", "confirm_shutdown",
                      "<show>", "confirm_restart", "confirm_shutdown"},
                     {"[reboot]"}},
        SequenceCase{"NothingAfterHibernateUntilShownAgain",
                     {"confirm_hibernate", "confirm_shutdown", "confirm_restart", "<show>",
                      "confirm_shutdown"},
                     {"[hibernate]", "[poweroff]"}},
        SequenceCase{"ASecondHibernateOnTheHiddenOverlayStartsNothing",
                     {"confirm_hibernate", "confirm_hibernate"},
                     {"[hibernate]"}},
        SequenceCase{"HibernateAfterAStartedPowerOff",
                     {"confirm_shutdown", "confirm_hibernate"},
                     {"[poweroff]", "[hibernate]"}},
        SequenceCase{"TriggerOverlayClearsAfterAStartedPowerOff",
                     {"confirm_shutdown", "trigger_overlay", "confirm_restart", "confirm_shutdown"},
                     {"[poweroff]", "[reboot]"}},
        SequenceCase{"TrayRestartShowingClearsToo",
                     {"confirm_restart", "<show restart>", "confirm_restart"},
                     {"[reboot]", "[reboot]"}},
        SequenceCase{"CloseAllWindowsChangesNothing",
                     {"close_all_open_windows", "confirm_shutdown", "close_all_open_windows",
                      "confirm_shutdown"},
                     {"[poweroff]"}},
        SequenceCase{"FreeUpSpaceChangesNothing",
                     {"confirm_shutdown", "free_up_space", "confirm_restart"},
                     {"[poweroff]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatch, CloseAllOpenWindowsTouchesNothing) {
  const auto answer = run("close_all_open_windows");
  ASSERT_TRUE(answer.value);
  EXPECT_TRUE(answer.value->is_null());
  EXPECT_TRUE(app.calls().empty());
  EXPECT_TRUE(shown());
  EXPECT_EQ(app.window_count(), 1u);
}

TEST_F(Dispatch, FreeUpSpaceEmptiesTheTemporaryFolderAndAnswersNull) {
  test::write_file(temp.path() / "old.tmp", "x", fs::perms::owner_read | fs::perms::owner_write);
  test::write_file(temp.path() / "cache" / "deep" / "entry", "y",
                   fs::perms::owner_read | fs::perms::owner_write);

  const auto answer = run("free_up_space");

  ASSERT_TRUE(answer.value);
  EXPECT_TRUE(answer.value->is_null());
  EXPECT_TRUE(fs::is_directory(temp.path()));
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The folders are emptied off the event loop; the call is answered back on it once that is done.
// A second request meanwhile is answered at once and starts nothing; after the end, the next one
// cleans again.
TEST_F(Dispatch, FreeUpSpaceAnswersWhenDoneAndRunsOneAtATime) {
  const auto perms = fs::perms::owner_read | fs::perms::owner_write;
  test::write_file(temp.path() / "first", "x", perms);

  const auto first = call(app, "free_up_space");
  const auto second = call(app, "free_up_space");

  EXPECT_TRUE(first->known);
  EXPECT_EQ(first->replies, 0) << "answered before the event loop ran";
  EXPECT_TRUE(second->known);
  EXPECT_EQ(second->replies, 1) << "a request during a clean-up is answered at once";
  ASSERT_TRUE(test::pump_until([&] { return first->replies > 0; }));
  EXPECT_EQ(first->replies, 1);
  EXPECT_EQ(second->replies, 1);
  for (const auto& answer : {first, second}) {
    ASSERT_TRUE(answer->value);
    EXPECT_TRUE(answer->value->is_null());
  }
  EXPECT_TRUE(fs::is_empty(temp.path()));

  test::write_file(temp.path() / "later", "y", perms);
  const auto third = call(app, "free_up_space");
  EXPECT_EQ(third->replies, 0);
  ASSERT_TRUE(test::pump_until([&] { return third->replies > 0; }));
  EXPECT_TRUE(fs::is_empty(temp.path()));
  EXPECT_TRUE(app.calls().empty());
  EXPECT_EQ(app.overlay().phase, core::overlay::Phase::counting);
}

}  // namespace
}  // namespace dorvane
