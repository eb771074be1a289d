// The shell's readers for the conditions against the real thing: child processes that end, the
// X server's idle time under Xvfb, python3-dbusmock stand-ins for Mutter, the screen saver
// service and an MPRIS player on the session bus, and the kernel's /proc.
// Run inside tests/with-desktop.sh, which gives the X server and the session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dorvane/shell/idle_time.hpp"
#include "dorvane/shell/players.hpp"
#include "dorvane/shell/process_watch.hpp"
#include "dorvane/shell/quiet_sampler.hpp"
#include "temp_dir.hpp"

namespace dorvane::shell {
namespace {

using namespace std::chrono_literals;

// Turns the default main context until `done` says so or `limit` passes; whether it did.
template <class Done>
bool spin_until(Done done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}
void spin_for(std::chrono::milliseconds length) {
  spin_until([] { return false; }, length);
}

struct SubprocessDeleter {
  void operator()(GSubprocess* p) const {
    g_subprocess_force_exit(p);
    g_subprocess_wait(p, nullptr, nullptr);
    g_object_unref(p);
  }
};
using Child = std::unique_ptr<GSubprocess, SubprocessDeleter>;

Child spawn(const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
  if (!child) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return Child(child);
}
pid_t pid_of(const Child& child) { return std::stoi(g_subprocess_get_identifier(child.get())); }

GDBusConnection* session() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

bool has_owner(const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      session(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// A python3-dbusmock stand-in owning `name` on the session bus.
class Mock {
 public:
  Mock(std::string name, std::string path, std::string interface)
      : name_(std::move(name)),
        path_(std::move(path)),
        child_(spawn({"/usr/bin/python3", "-m", "dbusmock", name_, path_, interface})) {
    EXPECT_TRUE(spin_until([&] { return has_owner(name_.c_str()); })) << name_;
  }
  void call(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session(), name_.c_str(), path_.c_str(), "org.freedesktop.DBus.Mock", method, parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
  }
  void add_method(const char* interface, const char* method, const char* out, const char* code) {
    call("AddMethod", g_variant_new("(sssss)", interface, method, "", out, code));
  }
  // Gone from the bus, as a player that is closed.
  void end() {
    child_.reset();
    EXPECT_TRUE(spin_until([&] { return !has_owner(name_.c_str()); }));
  }

 private:
  std::string name_, path_;
  Child child_;
};

// ---- Processes ----

class ProcessEnds : public ::testing::TestWithParam<bool> {};

TEST_P(ProcessEnds, TheWatchIsToldWhenTheProcessEnds) {
  const bool pidfd = GetParam();
  auto child = spawn({"sleep", "60"});
  const auto process = process_by_pid(pid_of(child));
  ASSERT_TRUE(process);
  EXPECT_EQ(process->name, "sleep");
  EXPECT_EQ(process->boot_id, current_boot_id());
  EXPECT_NE(process->start_ticks, 0u);

  bool ended = false;
  const auto watch = watch_process_end(
      *process, [&] { ended = true; }, pidfd);
  EXPECT_EQ(watch->by_pidfd(), pidfd);
  // Longer than one look at /proc: a process that runs is not taken for ended.
  spin_for(core::conditions::poll_interval + 500ms);
  EXPECT_FALSE(ended);
  // Ended, not yet reaped, and then gone: either way it has ended.
  kill(pid_of(child), SIGTERM);
  EXPECT_TRUE(spin_until([&] { return ended; }));
}

INSTANTIATE_TEST_SUITE_P(PidfdAndProc, ProcessEnds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pidfd" : "Proc"; });

TEST(ProcessWatch, AProcessAlreadyGoneOrReplacedHasEnded) {
  auto child = spawn({"true"});
  const pid_t gone = pid_of(child);
  g_subprocess_wait(child.get(), nullptr, nullptr);
  EXPECT_FALSE(process_by_pid(gone));

  // This very process, but started at another moment: its PID was given again.
  auto replaced = process_by_pid(getpid());
  ASSERT_TRUE(replaced);
  replaced->start_ticks += 1;
  for (const bool pidfd : {true, false}) {
    bool ended = false;
    const auto watch = watch_process_end(
        *replaced, [&] { ended = true; }, pidfd);
    EXPECT_TRUE(spin_until([&] { return ended; }, 1s)) << pidfd;
  }
  // And one of another boot.
  auto other = *process_by_pid(getpid());
  other.boot_id = "00000000-0000-0000-0000-000000000000";
  bool ended = false;
  const auto watch = watch_process_end(other, [&] { ended = true; });
  EXPECT_TRUE(spin_until([&] { return ended; }, 1s));
}

TEST(ProcessWatch, TheUsersProcessesByName) {
  // A name no other process of this user has: sleep run through a link of that name.
  test::TempDir dir;
  const std::string name = "cz" + std::to_string(getpid());
  std::filesystem::create_symlink("/bin/sleep", dir.path() / name);
  EXPECT_EQ(count_by_name(name), 0u);
  auto first = spawn({(dir.path() / name).string(), "60"});
  auto second = spawn({(dir.path() / name).string(), "60"});
  EXPECT_TRUE(spin_until([&] { return count_by_name(name) == 2; }));
  // The program's own name finds them too, with every other sleep of the user's.
  EXPECT_GE(count_by_name("sleep"), 2u);
  first.reset();
  EXPECT_EQ(count_by_name(name), 1u);
  second.reset();
  EXPECT_EQ(count_by_name(name), 0u);
}

// ---- Idle time ----

void run(const std::vector<std::string>& argv) {
  auto child = spawn(argv);
  ASSERT_TRUE(g_subprocess_wait_check(child.get(), nullptr, nullptr)) << argv[0];
}

class IdleTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // An X11 session, as the desktop in the box is.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
  }
};

TEST_F(IdleTime, TheXServerCountsAndInputResetsIt) {
  ASSERT_NE(getenv("DISPLAY"), nullptr);
  run({"xdotool", "mousemove", "10", "10"});
  g_usleep(1'200'000);
  const auto before = read_idle_time_sync();
  EXPECT_EQ(before.source, IdleSource::x11);
  ASSERT_TRUE(before.idle);
  EXPECT_GE(*before.idle, 1000ms);
  run({"xdotool", "mousemove", "200", "200"});
  const auto after = read_idle_time_sync();
  ASSERT_TRUE(after.idle);
  EXPECT_LT(*after.idle, 1000ms);

  // Asked from the event loop, answered there.
  std::optional<IdleReading> answer;
  read_idle_time([&](IdleReading reading) { answer = reading; });
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->source, IdleSource::x11);
}

TEST_F(IdleTime, TheDesktopsServicesComeFirst) {
  Mock screen_saver("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver");
  screen_saver.add_method("org.freedesktop.ScreenSaver", "GetSessionIdleTime", "u", "ret = 4321");
  auto reading = read_idle_time_sync();
  EXPECT_EQ(reading.source, IdleSource::screen_saver);
  EXPECT_EQ(reading.idle, 4321ms);

  Mock mutter("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
              "org.gnome.Mutter.IdleMonitor");
  mutter.add_method("org.gnome.Mutter.IdleMonitor", "GetIdletime", "t",
                    "ret = dbus.UInt64(123456789)");
  reading = read_idle_time_sync();
  EXPECT_EQ(reading.source, IdleSource::mutter);
  EXPECT_EQ(reading.idle, 123456789ms);
}

TEST_F(IdleTime, AWaylandSessionWithoutTheServicesCannotTell) {
  setenv("WAYLAND_DISPLAY", "wayland-none", 1);
  const auto reading = read_idle_time_sync();
  EXPECT_EQ(reading.source, IdleSource::none);
  EXPECT_FALSE(reading.idle);
}

// ---- Players ----

TEST(Players, PlayingThenStoppedThenGone) {
  std::vector<std::vector<std::string>> heard;
  const auto watch = watch_players(
      [&](std::vector<std::string> statuses) { heard.push_back(std::move(statuses)); });
  // No player at first: said once everything is read.
  ASSERT_TRUE(spin_until([&] { return !heard.empty(); }));
  EXPECT_EQ(heard.back(), std::vector<std::string>{});

  Mock player("org.mpris.MediaPlayer2.dorvanetest", "/org/mpris/MediaPlayer2",
              "org.mpris.MediaPlayer2.Player");
  player.call("AddProperty", g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player",
                                           "PlaybackStatus", g_variant_new_string("Playing")));
  // The player came before its property did: it is asked again when it says so.
  player.call("UpdateProperties", g_variant_new_parsed("('org.mpris.MediaPlayer2.Player', "
                                                       "{'PlaybackStatus': <'Playing'>})"));
  ASSERT_TRUE(spin_until([&] { return heard.back() == std::vector<std::string>{"Playing"}; }));

  player.call("UpdateProperties", g_variant_new_parsed("('org.mpris.MediaPlayer2.Player', "
                                                       "{'PlaybackStatus': <'Stopped'>})"));
  ASSERT_TRUE(spin_until([&] { return heard.back() == std::vector<std::string>{"Stopped"}; }));

  player.end();
  EXPECT_TRUE(spin_until([&] { return heard.back().empty(); }));
}

TEST(Players, PlayersAlreadyThereAreReadAtTheStart) {
  Mock player("org.mpris.MediaPlayer2.dorvanefirst", "/org/mpris/MediaPlayer2",
              "org.mpris.MediaPlayer2.Player");
  player.call("AddProperty", g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player",
                                           "PlaybackStatus", g_variant_new_string("Playing")));
  std::vector<std::vector<std::string>> heard;
  const auto watch = watch_players(
      [&](std::vector<std::string> statuses) { heard.push_back(std::move(statuses)); });
  ASSERT_TRUE(spin_until([&] { return !heard.empty(); }));
  // Never told "no player" before the one there has answered.
  EXPECT_EQ(heard.front(), std::vector<std::string>{"Playing"});
}

// ---- /proc ----

TEST(QuietSampler, TheKernelsCounters) {
  const auto first = read_quiet_sample();
  ASSERT_TRUE(first);
  EXPECT_GT(first->cpu.total, 0u);
  g_usleep(100'000);
  const auto second = read_quiet_sample();
  ASSERT_TRUE(second);
  EXPECT_GT(second->at_ms, first->at_ms);
  EXPECT_GE(second->cpu.total, first->cpu.total);

  // Another folder's texts that are not the kernel's give no sample.
  test::TempDir proc;
  std::filesystem::create_directories(proc.path() / "net");
  for (const char* file : {"stat", "diskstats", "net/dev", "meminfo"})
    std::ofstream(proc.path() / file) << "nonsense\n";
  EXPECT_FALSE(read_quiet_sample(proc.path().string()));
}

}  // namespace
}  // namespace dorvane::shell
