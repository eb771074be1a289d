// The scheduler's timers and its file, with timers the test hands out and files in a folder of
// its own: a timer that cannot be set, a file that cannot be written or removed, and the length
// that "Later" takes along.

#include "scheduler.hpp"

#include <errno.h>
#include <gtest/gtest.h>

#include "clocks.hpp"
#include "fake_app.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
namespace sc = core::schedule;
using namespace std::chrono_literals;
using test::FakeApp;

class HeldAlarm final : public shell::Alarm {};

// The kept file under a folder of the test's, and timers that never fire by themselves: each start
// is counted, and from `fail_from` on the kernel is said to give no more timers.
class SchedulerTest : public testing::Test {
 protected:
  SchedulerTest() {
    app.states().emplace<Scheduler>();
    scheduler().start_alarm = [this](shell::AlarmClock, std::int64_t,
                                     std::function<void(bool)> fired) {
      ++starts;
      if (fail_from && starts >= *fail_from) {
        errno = EMFILE;
        return std::unique_ptr<shell::Alarm>();
      }
      this->fired = std::move(fired);
      return std::unique_ptr<shell::Alarm>(std::make_unique<HeldAlarm>());
    };
  }

  Scheduler& scheduler() { return *app.state<Scheduler>(); }
  fs::path kept() const { return state.path() / "dorvane-pc" / "schedule"; }

  static sc::Plan plan_in(std::chrono::seconds delay, std::optional<int> seconds = {}) {
    core::CommandLine line;
    line.ask = core::Ask::schedule;
    line.when = core::AfterDelay{delay};
    line.seconds = seconds;
    return sc::make_plan(line, SystemClock{});
  }

  // What the program said on its error output while `run` ran.
  std::string said_while(const std::function<void()>& run) {
    const auto file = errors.path() / "stderr";
    {
      test::RedirectedStderr redirect(file);
      run();
    }
    return test::read_file(file);
  }

  test::TempDir state, errors;
  test::ScopedEnv state_env{"XDG_STATE_HOME", state.path().string()};
  FakeApp app;
  int starts = 0;
  std::optional<int> fail_from;
  std::function<void(bool)> fired;
};

TEST_F(SchedulerTest, APlanWhoseTimerCannotBeSetIsNeitherKeptNorNamedAndThatIsSaid) {
  const struct {
    const char* name;
    int fail_from;  // the first start of a timer that fails
    int starts;     // how many are tried
  } cases[] = {
      {"the first timer", 1, 1},
      // Two minutes off, the first timer is for the notice a minute before: it comes early, by
      // the test's hand, and the one set again then cannot be.
      {"the timer set again", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    starts = 0;
    fail_from.reset();
    // An earlier plan, kept: the new one replaces it, and must not leave it to come back.
    set_schedule(app, plan_in(1h));
    ASSERT_TRUE(fs::exists(kept()));
    const auto said = said_while([&] {
      fail_from = starts + c.fail_from;
      set_schedule(app, plan_in(2min));
      if (c.fail_from > 1) fired(false);
    });
    EXPECT_EQ(starts, 1 + c.starts);
    EXPECT_FALSE(scheduler().plan);
    EXPECT_FALSE(scheduler().alarm);
    EXPECT_FALSE(fs::exists(kept()));
    EXPECT_NE(said.find("Nothing is scheduled, as no timer could be set: "), std::string::npos)
        << said;
    EXPECT_NE(said.find(std::strerror(EMFILE)), std::string::npos) << said;
    EXPECT_EQ(kept_schedule(SystemClock{}), std::nullopt);
  }
}

TEST_F(SchedulerTest, AFileThatCannotBeWrittenOrRemovedIsSaidAndNoOlderPlanIsLeftToComeBack) {
  set_schedule(app, plan_in(1h));
  ASSERT_TRUE(fs::exists(kept()));

  // A folder left where the new file is written beside the old: the write fails.
  fs::create_directories(kept().string() + ".new/in-the-way");
  auto said = said_while([&] { set_schedule(app, plan_in(2h)); });
  EXPECT_NE(said.find("The schedule could not be saved and holds only while Dorvane runs: " +
                      kept().string() + ".new: "),
            std::string::npos)
      << said;
  // It still comes while the program runs; the hour-off one it replaced is not kept.
  ASSERT_TRUE(scheduler().plan);
  EXPECT_TRUE(scheduler().alarm);
  EXPECT_EQ(scheduler().plan->due_boot, plan_in(2h).due_boot);
  EXPECT_FALSE(fs::exists(kept()));

  // A folder at the file's own place: it cannot be removed, or written over.
  fs::remove_all(kept().string() + ".new");
  fs::create_directories(kept() / "in-the-way");
  said = said_while([&] { cancel_schedule(app); });
  EXPECT_NE(said.find("Could not remove the saved schedule: " + kept().string() + ": "),
            std::string::npos)
      << said;
  EXPECT_FALSE(scheduler().plan);

  // A file where the state folder should be: it cannot be made.
  fs::remove_all(state.path() / "dorvane-pc");
  test::write_file(state.path() / "dorvane-pc", "", fs::perms::owner_read | fs::perms::owner_write);
  said = said_while([&] { set_schedule(app, plan_in(1h)); });
  EXPECT_NE(said.find("The schedule could not be saved and holds only while Dorvane runs: " +
                      (state.path() / "dorvane-pc").string() + ": "),
            std::string::npos)
      << said;
  EXPECT_TRUE(scheduler().plan);
  // Without its folder there is no file to remove, and nothing to say.
  EXPECT_EQ(said_while([&] { cancel_schedule(app); }), "");

  // Written without a fault, nothing is said.
  fs::remove(state.path() / "dorvane-pc");
  said = said_while([&] {
    set_schedule(app, plan_in(1h));
    cancel_schedule(app);
    cancel_schedule(app);
  });
  EXPECT_EQ(said, "");
}

TEST_F(SchedulerTest, LaterKeepsTheLengthTheShowingAskedFor) {
  const struct {
    const char* name;
    int usual;                 // from the settings
    std::optional<int> asked;  // by `--seconds`
    std::optional<int> kept;   // what the plan keeps for its moment
  } cases[] = {
      {"--seconds 60", 15, 60, 60},
      {"a plain showing", 15, std::nullopt, std::nullopt},
      {"the setting's length", 30, std::nullopt, std::nullopt},
      {"--seconds 15 beside a setting of 30", 30, 15, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    app.states().emplace<Scheduler>();
    app.state<Scheduler>()->start_alarm = [](auto, auto, auto) {
      return std::unique_ptr<shell::Alarm>(std::make_unique<HeldAlarm>());
    };
    app.add_window("overlay-main");
    set_usual_countdown(app, c.usual);
    show_overlay(app, OverlayAction::restart, c.asked);
    ASSERT_TRUE(app.overlay().shown);

    put_off(app, core::AfterDelay{15min});

    EXPECT_FALSE(app.overlay().shown);
    const auto& plan = app.state<Scheduler>()->plan;
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->action, OverlayAction::restart);
    EXPECT_EQ(plan->seconds, c.kept);
    EXPECT_EQ(kept_schedule(SystemClock{}), plan);
  }
}

}  // namespace
}  // namespace dorvane
