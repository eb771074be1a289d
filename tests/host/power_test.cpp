// Starting `systemctl`: failures to start it, refusals and what the page is told of them, what
// the started program is given, one request at a time and one power-off per showing, ending a
// request that waits, and the reaping of programs that have finished.

#include "power.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "commands.hpp"
#include "fake_app.hpp"
#include "overlay.hpp"
#include "restart_into.hpp"
#include "support.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::window_call;
using testing::HasSubstr;

struct Answer {
  std::optional<json> value;
  std::optional<std::string> error;
};

// As the page calls it, naming the showing it is in.
Answer call(shell::App& app, const std::string& name) {
  Answer answer;
  const json args{{"showing", overlay_now(app).showing}};
  shell::Invoke invoke{
      name, args, app, "overlay-main", "overlay-main", [&](shell::Result<json> result) {
        if (result)
          answer.value = result.value();
        else
          answer.error = result.error();
      }};
  EXPECT_TRUE(dispatch(invoke));
  return answer;
}

// What the page is told when a request comes to nothing: the reason goes in as JSON.
test::Call refusal(const std::string& action, const std::string& reason, std::uint64_t showing) {
  return window_call(
      "overlay-main", "eval",
      "showRefusal(" +
          json{{"action", action}, {"reason", reason}, {"anyway", false}}.dump(-1, ' ', true) +
          ", " + std::to_string(showing) + ")");
}

class Power : public testing::Test {
 protected:
  void SetUp() override {
    create_overlay_windows(app);
    app.page_ready();
    show();
  }

  // A fresh showing, counting.
  void show() {
    show_overlay(app, OverlayAction::shutdown);
    app.window_shown();
    app.clear_calls();
  }

  // A power-off whose `systemctl` waits, as one asking for a password does, and would record
  // "done" had it been left to finish.
  void start_waiting_power_off() {
    systemctl.install("/bin/sleep 10; echo done >> '" + systemctl.log().string() + "'");
    call(app, "confirm_shutdown");
    ASSERT_TRUE(test::pump_until([&] { return systemctl.lines().size() == 1; }));
  }

  // Waits until the page has been told of a refusal, for at most `timeout`.
  bool told_of_refusal(std::chrono::milliseconds timeout = 10s) {
    return test::pump_until(
        [&] {
          for (const auto& c : app.calls())
            if (c.op == "eval" && c.text.starts_with("showRefusal(")) return true;
          return false;
        },
        timeout);
  }

  test::FakeSystemctl systemctl;  // not installed: the search path holds no `systemctl`
  test::FakeApp app;
};

// The calls of one command whose request came to nothing: the power-off and the restart leave
// the overlay where it is; hibernation hid it and brings it back without a countdown.
std::vector<test::Call> refused(const std::string& command, const std::string& reason,
                                std::uint64_t showing) {
  if (command == "confirm_hibernate")
    return {window_call("overlay-main", "hide"),
            window_call("overlay-main", "eval", "resetCountdown()"),
            window_call("overlay-main", "show"), window_call("overlay-main", "focus"),
            refusal("hibernate", reason, showing)};
  return {refusal(command == "confirm_restart" ? "restart" : "shutdown", reason, showing)};
}

const std::vector<std::string> power_commands = {"confirm_shutdown", "confirm_restart",
                                                 "confirm_hibernate"};

struct StartFailure {
  const char* name;
  // Sets up the search path's one folder.
  void (*prepare)(test::FakeSystemctl&);
  int error;
};

class PowerStartFailure : public Power, public testing::WithParamInterface<StartFailure> {};

// Each command answers with the system's description and tells the page the same; with a
// working program on the path, the same showing may then try again, once.
TEST_P(PowerStartFailure, AnswersTellsThePageAndLetsTheSameShowingTryAgain) {
  for (const auto& command : power_commands) {
    SCOPED_TRACE(command);
    fs::remove(systemctl.program());
    fs::remove(systemctl.log());
    show();
    GetParam().prepare(systemctl);

    // A hibernation starts its program at once, and its command answers with the failure; a
    // power-off or restart first looks for a session manager to hand it to, so the page hears
    // of the failure only from the refusal.
    const auto answer = call(app, command);
    ASSERT_TRUE(told_of_refusal());
    const auto told = app.calls().back().text;
    const auto open = told.find('(');
    const auto reason = json::parse(told.substr(open + 1, told.rfind(", ") - open - 1))
                            .at("reason")
                            .get<std::string>();
    EXPECT_THAT(reason, HasSubstr(std::strerror(GetParam().error)));
    if (command == "confirm_hibernate") {
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(*answer.error, reason);
    } else {
      ASSERT_TRUE(answer.value);
    }
    EXPECT_EQ(app.calls(), refused(command, reason, app.overlay().showing));
    EXPECT_TRUE(app.window("overlay-main")->visible());

    systemctl.install();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto again = call(app, "confirm_shutdown");
      ASSERT_TRUE(again.value) << *again.error;
      EXPECT_TRUE(again.value->is_null());
    }
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[poweroff]"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PowerStartFailure,
    testing::Values(StartFailure{"NotOnThePath", [](test::FakeSystemctl&) {}, ENOENT},
                    StartFailure{"NotExecutable",
                                 [](test::FakeSystemctl& fake) {
                                   fake.install();
                                   fs::permissions(fake.program(),
                                                   fs::perms::owner_read | fs::perms::owner_write);
                                 },
                                 EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  const char* script;  // runs in the fake after it has recorded its call
  const char* reason;  // what the page is told
};

class PowerRefused : public Power, public testing::WithParamInterface<Refusal> {};

// The command has answered null long before the program ends; only then does the page hear
// why, and the same showing may try again, once.
TEST_P(PowerRefused, TellsThePageWhyAndLetsTheSameShowingTryAgain) {
  for (const auto& command : power_commands) {
    SCOPED_TRACE(command);
    fs::remove(systemctl.log());
    show();
    systemctl.install(GetParam().script);

    const auto answer = call(app, command);
    ASSERT_TRUE(answer.value) << *answer.error;
    EXPECT_TRUE(answer.value->is_null());
    ASSERT_TRUE(told_of_refusal());
    auto calls = app.calls();
    // The overlay lets go of the screen only for a request that waits; this one did not.
    EXPECT_EQ(calls, refused(command, GetParam().reason, app.overlay().showing));
    EXPECT_TRUE(app.window("overlay-main")->visible());

    systemctl.install();
    fs::remove(systemctl.log());
    call(app, "confirm_shutdown");
    call(app, "confirm_shutdown");
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[poweroff]"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, PowerRefused,
    testing::Values(
        Refusal{"Inhibited",
                "echo 'Operation inhibited by \"Backup\" (user alice), reason is \"Copying "
                "files\".' >&2; exit 1",
                "Operation inhibited by \"Backup\" (user alice), reason is \"Copying files\"."},
        Refusal{"FirstNonBlankLine",
                "printf '\\n  \\r\\n  Access denied\\r\\nsecond line\\n' >&2; exit 1",
                "Access denied"},
        Refusal{"SilentWithAStatus", "exit 3", "exit status 3"},
        Refusal{"WritesOnlyToStandardOutput", "echo 'Not so.'; exit 4", "exit status 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that succeeds, even with messages, or that a signal ends while the system is going
// down (which ends the programs still running) leaves the page as it is, and the showing has had
// its power action.
TEST_F(Power, SuccessOrASignalAsTheSystemGoesDownTellsThePageNothing) {
  for (const char* script : {"echo 'Scheduled.' >&2", "kill -TERM $$"}) {
    SCOPED_TRACE(script);
    show();
    systemctl.install(script);
    overlay_event(app, core::overlay::PreparingForShutdown{true});

    const auto answer = call(app, "confirm_shutdown");
    ASSERT_TRUE(answer.value) << *answer.error;
    ASSERT_TRUE(app.settle());
    EXPECT_FALSE(told_of_refusal(500ms));
    EXPECT_EQ(app.calls(), std::vector<test::Call>{});
    call(app, "confirm_restart");
    ASSERT_TRUE(app.settle());
  }
  EXPECT_EQ(systemctl.lines(), (std::vector<std::string>{"[poweroff]", "[poweroff]"}));
}

// Killed while the system is not going down (or going down called off), nothing says the
// request was carried out: the page says which signal ended it, and takes presses again.
TEST_F(Power, ASignalWhileTheSystemStaysUpIsARefusalNamingIt) {
  for (bool called_off : {false, true}) {
    SCOPED_TRACE(called_off ? "going down called off" : "never going down");
    fs::remove(systemctl.log());
    show();
    if (called_off) {
      overlay_event(app, core::overlay::PreparingForShutdown{true});
      overlay_event(app, core::overlay::PreparingForShutdown{false});
    }
    systemctl.install("kill -KILL $$");

    call(app, "confirm_shutdown");
    ASSERT_TRUE(told_of_refusal());
    EXPECT_EQ(app.calls(),
              refused("confirm_shutdown", "ended by signal SIGKILL", app.overlay().showing));

    systemctl.install();
    call(app, "confirm_restart");
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(systemctl.lines(), (std::vector<std::string>{"[poweroff]", "[reboot]"}));
  }
}

struct RestartEnd {
  const char* name;
  const char* script;  // runs in the fake after it has recorded its call
  bool going_down;     // the login manager has said that the system is going down
  bool kept;           // the start chosen for the restart stays set
};

class PowerRestartInto : public Power, public testing::WithParamInterface<RestartEnd> {};

// The start chosen by "Restart into…" stays set only for a restart the system took. Ended by a
// signal while the system stays up, the restart came to nothing: the choice still follows the
// showing, and Esc takes it back.
TEST_P(PowerRestartInto, KeepsTheChosenStartOnlyForARestartTheSystemTook) {
  app.states().emplace<RestartInto>();
  auto* into = app.state<RestartInto>();
  const core::BootTarget firmware{core::BootTarget::Kind::firmware_setup, {}};
  const auto kind = static_cast<std::size_t>(firmware.kind);
  show_overlay(app, OverlayAction::restart);
  app.window_shown();
  // As if the login manager had set it for this showing's restart.
  into->wanted[kind] = into->applied[kind] = firmware;
  into->choice.chose(firmware, app.overlay().showing);
  if (GetParam().going_down) overlay_event(app, core::overlay::PreparingForShutdown{true});
  systemctl.install(GetParam().script);

  call(app, "confirm_restart");
  ASSERT_TRUE(app.settle());
  ASSERT_EQ(systemctl.lines(), std::vector<std::string>{"[reboot]"});
  if (GetParam().kept) {
    // Forgotten, so that nothing takes it back: neither Esc nor the program's end.
    EXPECT_FALSE(into->choice.target());
    EXPECT_FALSE(into->wanted[kind]);
    EXPECT_FALSE(into->applied[kind]);
    cancel_and_hide(app);
    EXPECT_FALSE(into->calling);
    return;
  }
  EXPECT_EQ(into->choice.target(), firmware);
  EXPECT_EQ(into->wanted[kind], firmware);
  cancel_and_hide(app);
  EXPECT_FALSE(into->choice.target());
  EXPECT_FALSE(into->wanted[kind]);
  ASSERT_TRUE(into->calling);
  EXPECT_EQ(into->calling->sent, std::nullopt) << "Esc did not take the chosen start back";
  // The login manager cannot be reached here; its answer is waited for all the same.
  EXPECT_TRUE(test::pump_until([&] { return !into->calling; }));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PowerRestartInto,
    testing::Values(RestartEnd{"Taken", "", false, true},
                    RestartEnd{"KilledAsTheSystemGoesDown", "kill -KILL $$", true, true},
                    RestartEnd{"KilledWhileTheSystemStaysUp", "kill -KILL $$", false, false},
                    RestartEnd{"Refused", "exit 1", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Another button pressed while a request waits is the user's latest word: the waiting program
// is ended before it does anything, and the new request is made. The same button again starts
// nothing more.
TEST_F(Power, AnotherPressWhileARequestWaitsReplacesIt) {
  start_waiting_power_off();
  ASSERT_TRUE(app.fire_timer(1000ms));
  call(app, "confirm_shutdown");
  app.clear_calls();

  call(app, "confirm_restart");
  ASSERT_TRUE(test::pump_until([&] { return systemctl.lines().size() == 2; }));
  // The screen taken back from the prompt of the request that was ended, and the page told what
  // is asked for now.
  EXPECT_EQ(app.calls(),
            (std::vector{window_call("overlay-main", "take_back"),
                         window_call("overlay-main", "eval", R"(showRequest("restart", 1))")}));
  EXPECT_EQ(app.overlay().request, PowerAction::restart);

  call(app, "cancel_shutdown");
  ASSERT_TRUE(app.settle());
  EXPECT_EQ(systemctl.lines(), (std::vector<std::string>{"[poweroff]", "[reboot]"}));
}

// Quit, or a signal that ends the program, ends a request that waits: answering its prompt after
// the program has gone must power nothing off.
TEST_F(Power, TheProgramsEndEndsAWaitingRequest) {
  start_waiting_power_off();

  end_what_was_started(app);
  ASSERT_TRUE(app.settle());
  EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[poweroff]"});
}

// Esc while a request waits (for a password, say) ends its program: nothing it would have done
// afterwards is done, and the end it reports changes nothing.
TEST_F(Power, CancellingEndsAWaitingRequest) {
  start_waiting_power_off();
  // A request that has waited a moment lets other windows above the overlay.
  ASSERT_TRUE(app.fire_timer(1000ms));
  EXPECT_EQ(app.calls(), std::vector{window_call("overlay-main", "let_go")});
  app.clear_calls();

  call(app, "cancel_shutdown");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(app.settle());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[poweroff]"});
  EXPECT_EQ(app.calls(), test::hiding());
  EXPECT_FALSE(app.window("overlay-main")->visible());
}

// What the program writes to its standard error still reaches the host's own.
TEST_F(Power, TheProgramsErrorOutputStillReachesTheHostsStandardError) {
  systemctl.install("echo 'first line' >&2; echo 'second line' >&2; exit 1");
  test::TempDir dir;
  const auto captured = dir.path() / "stderr";
  {
    test::RedirectedStderr redirect(captured);
    call(app, "confirm_restart");
    ASSERT_TRUE(told_of_refusal());
  }
  EXPECT_EQ(test::read_file(captured), "first line\nsecond line\n");
}

// The WebKit choice stands for one the user-interface module makes after start-up: it is the
// program's own, not the user's, and a started program does not get it.
TEST_F(Power, TheProgramGetsTheHostsEnvironmentAndWorkingDirectory) {
  systemctl.install();
  test::TempDir cwd;
  test::ScopedEnv probe("DORVANE_PROBE", "seen by the child");
  test::ScopedEnv webkit_choice("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path());

  const auto answer = call(app, "confirm_restart");
  // The program starts once the session bus has been looked at, a moment later.
  const bool settled = app.settle();
  fs::current_path(before);

  ASSERT_TRUE(answer.value) << *answer.error;
  ASSERT_TRUE(settled);
  EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[reboot]"});
  EXPECT_EQ(systemctl.env_lines(), std::vector<std::string>{fs::canonical(cwd.path()).string() +
                                                            "|seen by the child|unset"});
}

// The same press, however often the page sends it, starts one power-off or restart per showing,
// while its request runs and after.
TEST_F(Power, ManyConfirmsInOneShowingStartOneProgram) {
  systemctl.install();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    show();
    const char* command = round % 2 == 0 ? "confirm_restart" : "confirm_shutdown";
    for (int i = 0; i < 25; ++i) {
      const auto answer = call(app, command);
      ASSERT_TRUE(answer.value);
      if (i == 12) ASSERT_TRUE(app.settle());
    }
    ASSERT_TRUE(app.settle());
    const auto lines = systemctl.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(round + 1));
    EXPECT_EQ(lines.back(), round % 2 == 0 ? "[reboot]" : "[poweroff]");
  }
}

TEST_F(Power, FinishedProgramsLeaveNoZombies) {
  systemctl.install();
  constexpr std::size_t programs = 20;
  for (std::size_t i = 0; i < programs; ++i) {
    show();
    const auto answer = call(app, "confirm_hibernate");
    ASSERT_TRUE(answer.value) << *answer.error;
    ASSERT_TRUE(test::pump_until([&] { return systemctl.lines().size() == i + 1; }));
    ASSERT_TRUE(app.settle());
  }

  const bool reaped = test::pump_until([] { return test::children().empty(); });
  std::string left;
  for (const auto& child : test::children())
    left += " " + std::to_string(child.pid) + ":" + child.state;
  EXPECT_TRUE(reaped) << "children left:" << left;
}

}  // namespace
}  // namespace dorvane
