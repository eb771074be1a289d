// Starting `systemctl`: failures to start it, what the started program is given, the one-shot
// rule under many threads at once, and the reaping of programs that have finished.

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

class Power : public testing::Test {
 protected:
  void SetUp() override {
    app.add_window("overlay-main");
    show_overlay(app, OverlayAction::shutdown);
    app.clear_calls();
  }

  test::FakeSystemctl systemctl;  // not installed: the search path holds no `systemctl`
  test::FakeApp app;
};

struct StartFailure {
  const char* name;
  // Sets up the search path's one folder.
  void (*prepare)(test::FakeSystemctl&);
  int error;
};

class PowerStartFailure : public Power, public testing::WithParamInterface<StartFailure> {};

TEST_P(PowerStartFailure, PowerOffAnswersTheSystemsDescriptionOnceThenNothing) {
  GetParam().prepare(systemctl);

  const auto first = call(app, "confirm_shutdown");
  ASSERT_TRUE(first.error);
  EXPECT_THAT(*first.error, HasSubstr(std::strerror(GetParam().error)));
  EXPECT_TRUE(app.guard()->set.load());
  EXPECT_TRUE(app.calls().empty());
  EXPECT_TRUE(app.window("overlay-main")->visible());

  // With a working program now on the path, the same showing still starts nothing.
  systemctl.install();
  for (const char* name : {"confirm_shutdown", "confirm_restart"}) {
    const auto again = call(app, name);
    ASSERT_TRUE(again.value) << name << ": " << *again.error;
    EXPECT_TRUE(again.value->is_null());
  }
  ASSERT_TRUE(test::settle());
  EXPECT_TRUE(systemctl.lines().empty());

  // The next showing lets the power-off through.
  show_overlay(app, OverlayAction::shutdown);
  const auto after = call(app, "confirm_shutdown");
  ASSERT_TRUE(after.value) << *after.error;
  ASSERT_TRUE(test::settle());
  EXPECT_EQ(systemctl.lines(), std::vector<std::string>{"[poweroff]"});
}

TEST_P(PowerStartFailure, HibernateStillHidesAndTellsThePageThenAnswersTheError) {
  GetParam().prepare(systemctl);

  const auto answer = call(app, "confirm_hibernate");
  ASSERT_TRUE(answer.error);
  EXPECT_THAT(*answer.error, HasSubstr(std::strerror(GetParam().error)));
  EXPECT_EQ(app.calls(), (std::vector{window_call("overlay-main", "hide"),
                                      emit_call("cancel-countdown", nullptr)}));
  EXPECT_FALSE(app.window("overlay-main")->visible());
  EXPECT_TRUE(app.guard()->set.load());
}

TEST_P(PowerStartFailure, RestartAnswersTheError) {
  GetParam().prepare(systemctl);
  const auto answer = call(app, "confirm_restart");
  ASSERT_TRUE(answer.error);
  EXPECT_THAT(*answer.error, HasSubstr(std::strerror(GetParam().error)));
  EXPECT_TRUE(app.guard()->set.load());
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

TEST_F(Power, AProgramThatFailsLeavesTheAnswerNull) {
  systemctl.install("exit 3");
  for (const char* name : {"confirm_shutdown", "confirm_hibernate"}) {
    const auto answer = call(app, name);
    ASSERT_TRUE(answer.value) << name << ": " << *answer.error;
    EXPECT_TRUE(answer.value->is_null());
  }
  ASSERT_TRUE(test::settle());
  EXPECT_EQ(test::sorted(systemctl.lines()), test::sorted({"[poweroff]", "[hibernate]"}));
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
          auto error = t % 2 == 0 ? confirm_shutdown(*app.guard()) : confirm_restart(*app.guard());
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
