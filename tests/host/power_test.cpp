// Starting `systemctl`: failures to start it, refusals and what the page is told of them, what
// the started program is given, the one-shot rule under many threads at once, and the reaping
// of programs that have finished.

#include "power.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>

#include "commands.hpp"
#include "fake_app.hpp"
#include "overlay.hpp"
#include "support.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::emit_call;
using test::window_call;
using testing::HasSubstr;

struct Answer {
  std::optional<json> value;
  std::optional<std::string> error;
};

Answer call(shell::App& app, const std::string& name) {
  Answer answer;
  shell::Invoke invoke{
      name, json::object(), app, "overlay-main", "overlay-main", [&](shell::Result<json> result) {
        if (result)
          answer.value = result.value();
        else
          answer.error = result.error();
      }};
  EXPECT_TRUE(dispatch(invoke));
  return answer;
}

// What the page is told when a request comes to nothing.
test::Call refusal(const std::string& action, const std::string& reason) {
  return emit_call("power-failed", json{{"action", action}, {"reason", reason}});
}

class Power : public testing::Test {
 protected:
  void SetUp() override {
    app.add_window("overlay-main");
    show_overlay(app, OverlayAction::shutdown);
    app.clear_calls();
  }

  // Waits until the page has been told of a refusal, for at most `timeout`.
  bool told_of_refusal(std::chrono::milliseconds timeout = 10s) {
    return test::pump_until(
        [&] {
          for (const auto& c : app.calls())
            if (c.op == "emit" && c.text == "power-failed") return true;
          return false;
        },
        timeout);
  }

  test::FakeSystemctl systemctl;  // not installed: the search path holds no `systemctl`
  test::FakeApp app;
};

// The calls of one command whose request came to nothing: the power-off and the restart leave
// the overlay where it is; hibernation hid it and brings it back without a countdown.
std::vector<test::Call> refused(const std::string& command, const std::string& reason) {
  if (command == "confirm_hibernate")
    return {window_call("overlay-main", "hide"), emit_call("cancel-countdown", nullptr),
            window_call("overlay-main", "show"), window_call("overlay-main", "focus"),
            refusal("hibernate", reason)};
  return {refusal(command == "confirm_restart" ? "restart" : "shutdown", reason)};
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
    show_overlay(app, OverlayAction::shutdown);
    app.clear_calls();
    GetParam().prepare(systemctl);

    const auto answer = call(app, command);
    ASSERT_TRUE(answer.error);
    EXPECT_THAT(*answer.error, HasSubstr(std::strerror(GetParam().error)));
    EXPECT_EQ(app.calls(), refused(command, *answer.error));
    EXPECT_TRUE(app.window("overlay-main")->visible());
    EXPECT_FALSE(app.guard()->set.load());

    systemctl.install();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto again = call(app, "confirm_shutdown");
      ASSERT_TRUE(again.value) << *again.error;
      EXPECT_TRUE(again.value->is_null());
    }
    ASSERT_TRUE(test::settle());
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
    show_overlay(app, OverlayAction::shutdown);
    app.clear_calls();
    systemctl.install(GetParam().script);

    const auto answer = call(app, command);
    ASSERT_TRUE(answer.value) << *answer.error;
    EXPECT_TRUE(answer.value->is_null());
    ASSERT_TRUE(told_of_refusal());
    EXPECT_EQ(app.calls(), refused(command, GetParam().reason));
    EXPECT_TRUE(app.window("overlay-main")->visible());
    EXPECT_FALSE(app.guard()->set.load());

    systemctl.install();
    fs::remove(systemctl.log());
    call(app, "confirm_shutdown");
    call(app, "confirm_shutdown");
    ASSERT_TRUE(test::settle());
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

// A program that succeeds, even with messages, or that a signal ends (as the system's going
// down does) leaves the page as it is and the guard set.
TEST_F(Power, SuccessOrASignalTellsThePageNothing) {
  for (const char* script : {"echo 'Scheduled.' >&2", "kill -TERM $$"}) {
    SCOPED_TRACE(script);
    show_overlay(app, OverlayAction::shutdown);
    app.clear_calls();
    systemctl.install(script);

    const auto answer = call(app, "confirm_shutdown");
    ASSERT_TRUE(answer.value) << *answer.error;
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(told_of_refusal(500ms));
    EXPECT_EQ(app.calls(), std::vector<test::Call>{});
    EXPECT_TRUE(app.guard()->set.load());
  }
  EXPECT_EQ(systemctl.lines().size(), 2u);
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
  fs::current_path(before);

  ASSERT_TRUE(answer.value) << *answer.error;
  ASSERT_TRUE(test::settle());
  EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[reboot]"});
  EXPECT_EQ(systemctl.env_lines(), std::vector<std::string>{fs::canonical(cwd.path()).string() +
                                                            "|seen by the child|unset"});
}

// Half the threads confirm a power-off, half a restart, all at once: between two showings
// exactly one program may start, whichever thread wins the guard.
TEST(PowerStress, ManyThreadsBetweenTwoShowingsStartExactlyOneProgram) {
  test::FakeSystemctl systemctl;
  systemctl.install();
  test::FakeApp app;
  app.add_window("overlay-main");
  constexpr int rounds = 20;
  constexpr int threads = 8;
  constexpr int calls_per_thread = 25;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    show_overlay(app, OverlayAction::shutdown);
    std::atomic<int> errors{0};
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < calls_per_thread; ++i) {
          auto error =
              t % 2 == 0 ? confirm_shutdown(app, *app.guard()) : confirm_restart(app, *app.guard());
          if (error) ++errors;
        }
      });
    }
    for (auto& thread : pool) thread.join();

    EXPECT_EQ(errors.load(), 0);
    EXPECT_TRUE(app.guard()->set.load());
    ASSERT_TRUE(test::settle());
    const auto lines = systemctl.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(round + 1));
    EXPECT_THAT(lines.back(), testing::AnyOf("[poweroff]", "[reboot]"));
  }
}

TEST_F(Power, FinishedProgramsLeaveNoZombies) {
  systemctl.install();
  constexpr int programs = 20;
  for (int i = 0; i < programs; ++i) {
    const auto answer = call(app, "confirm_hibernate");
    ASSERT_TRUE(answer.value) << *answer.error;
  }
  ASSERT_TRUE(test::pump_until([&] { return systemctl.lines().size() == programs; }));

  const bool reaped = test::pump_until([] { return test::children().empty(); });
  std::string left;
  for (const auto& child : test::children())
    left += " " + std::to_string(child.pid) + ":" + child.state;
  EXPECT_TRUE(reaped) << "children left:" << left;
}

}  // namespace
}  // namespace dorvane
