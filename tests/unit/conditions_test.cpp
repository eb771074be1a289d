// The conditions a schedule waits for: each decision over its readings, all of them with a
// latest moment, what they say while awaited, and how they are kept.

#include "dorvane/core/conditions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dorvane/core/i18n.hpp"

namespace dorvane::core::conditions {

// GoogleTest finds this printer through argument-dependent lookup, so it has to stay outside the
// unnamed namespace below. A process known by name only prints "-" where its PID would be.
void PrintTo(const Process& p, std::ostream* out) {
  *out << '{' << (p.pid ? std::to_string(*p.pid) : "-") << ' ' << p.start_ticks << ' ' << p.boot_id
       << ' ' << p.name << '}';
}

namespace {

using namespace std::chrono_literals;

constexpr std::string_view boot = "8a1f0c2e-5b7d-4e3a-9c61-0f2b3d4e5a6b";
// Differs from the other boot ID in the first group alone, so a comparison that skipped the
// beginning would take the two boots for one.
constexpr std::string_view other_boot = "00000000-5b7d-4e3a-9c61-0f2b3d4e5a6b";

// The defaults describe a process of the current boot whose start is unknown: a start of 0 means
// that it was never read. Tests of the command line pass an empty boot ID instead, since the text
// typed there carries none.
Process by_pid(std::int32_t pid, std::uint64_t start = 0, std::string name = {},
               std::string_view boot_id = boot) {
  Process p;
  p.pid = pid;
  p.start_ticks = start;
  p.name = std::move(name);
  p.boot_id = std::string(boot_id);
  return p;
}
// Leaves the PID empty, and that is what makes the process one to be matched by name.
Process by_name(std::string name) {
  Process p;
  p.name = std::move(name);
  return p;
}

// Text made of digits alone is a PID or nothing. 4194304 is the highest one taken and 4194305 is
// refused, while "7z" is a name because of its letter.
TEST(Processes, WhatTheCommandLineGives) {
  EXPECT_EQ(parse_process("4711"), by_pid(4711, 0, {}, {}));
  EXPECT_EQ(parse_process("rsync"), by_name("rsync"));
  EXPECT_EQ(parse_process("Web Content"), by_name("Web Content"));
  EXPECT_EQ(parse_process("7z"), by_name("7z"));
  EXPECT_EQ(parse_process("\u00fcberwacht"), by_name("\u00fcberwacht"));
  EXPECT_EQ(parse_process("4194304"), by_pid(4194304, 0, {}, {}));
  // A number that cannot be a PID does not fall back to being a name: "0", "007" and the overlong
  // one are refused outright. Paths, control characters and bytes that are not UTF-8 are refused
  // as names.
  for (const std::string_view bad : {"", "0", "007", "4194305", "99999999999999999999",
                                     "/usr/bin/rsync", "a\nb", "tab\there", "\xff\xfe"})
    EXPECT_FALSE(parse_process(bad)) << bad;
  // One byte repeated 256 times is refused for its length alone, as each of its characters is
  // allowed.
  EXPECT_FALSE(parse_process(std::string(256, 'a')));
}

// The name runs from the first parenthesis to the last one. Counting from the state letter as the
// first field after it, the start time is the twentieth: 235778 in the first line, 99 in the
// second.
TEST(Processes, StatLines) {
  const auto stat = parse_pid_stat(
      "26448 (cat) R 26434 26434 19475 0 -1 4194304 101 0 0 0 0 0 0 0 20 0 1 0 235778 3133440 "
      "407 18446744073709551615 94884053848064\n");
  EXPECT_EQ(stat, (PidStat{"cat", 'R', 235778}));
  // A command name may hold spaces and parentheses of its own.
  EXPECT_EQ(parse_pid_stat("12 (a) b (c)) Z 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99 1 2"),
            (PidStat{"a) b (c)", 'Z', 99}));
  // In turn: nothing at all, a name without parentheses, too few fields to reach the start time, a
  // start time that is no number, and a state of two letters.
  for (const std::string_view bad : {"", "12 cat R 1", "12 (cat) R 1 2 3",
                                     "12 (cat) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x",
                                     "12 (cat) RR 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99"})
    EXPECT_FALSE(parse_pid_stat(bad)) << bad;
}

TEST(Processes, APidHasEnded) {
  struct Case {
    const char* what;
    Process process;
    // Empty when /proc has no entry for the PID.
    std::optional<PidStat> now;
    bool ended;
  };
  // A PID alone does not identify a process, as the kernel hands it out again; PID and start time
  // together do. Start 500 against 9000 under the same PID means that the awaited process is gone.
  // With no start known there is nothing to compare, so whatever runs under the PID counts as the
  // awaited one.
  for (const Case& c : {
           Case{"still running", by_pid(4711, 500), PidStat{"rsync", 'S', 500}, false},
           Case{"start unknown, running", by_pid(4711), PidStat{"rsync", 'R', 500}, false},
           Case{"gone from /proc", by_pid(4711, 500), std::nullopt, true},
           Case{"a zombie", by_pid(4711, 500), PidStat{"rsync", 'Z', 500}, true},
           Case{"the PID given again", by_pid(4711, 500), PidStat{"bash", 'S', 9000}, true},
           Case{"of another boot", by_pid(4711, 500, "rsync", other_boot),
                PidStat{"rsync", 'S', 500}, true},
       }) {
    // The last argument is the boot running now. A process of another boot has ended even where
    // PID and start time happen to agree, because ticks are counted from each boot anew.
    EXPECT_EQ(pid_ended(c.process, c.now, boot), c.ended) << c.what;
  }
}

// A name matches when it equals the command name or the program's base name, letter case included.
TEST(Processes, NamesMatchTheCommandOrTheProgram) {
  struct Case {
    std::string_view name, comm, exe_base;
    bool matches;
  };
  // Only a command name of exactly 15 bytes may stand for a longer name. "gnome-text-edit" has 15,
  // so "gnome-text-editorx" matches it even though the program's name was read and differs. The
  // other way round nothing is cut: "gnome-text-edit" does not match the longer
  // "gnome-text-editor", nor "rsync" the command "rsyncd".
  for (const Case& c : {
           Case{"rsync", "rsync", "rsync", true},
           Case{"backup.sh", "backup.sh", "bash", true},  // a script: the kernel names it
           Case{"python3", "backup.sh", "python3.11", false},
           Case{"python3.11", "backup.sh", "python3.11", true},
           Case{"thunderbird-bin", "thunderbird-bin", "", true},
           // The kernel cut the command name to 15 bytes; the program could not be read.
           Case{"gnome-text-editor", "gnome-text-edit", "", true},
           Case{"gnome-text-editorx", "gnome-text-edit", "gnome-text-editor", true},
           Case{"gnome-text-edit", "gnome-text-editor", "", false},
           Case{"rsync", "rsyncd", "rsyncd", false},
           Case{"Rsync", "rsync", "rsync", false},
       }) {
    EXPECT_EQ(name_matches(c.name, c.comm, c.exe_base), c.matches) << c.name << " " << c.comm;
  }
}

// With no players at all the condition holds, and a single one that is playing is enough to break
// it.
TEST(Playback, NoPlayerPlaying) {
  EXPECT_TRUE(no_player_playing({}));
  EXPECT_TRUE(no_player_playing({"Stopped", "Paused"}));
  EXPECT_FALSE(no_player_playing({"Paused", "Playing"}));
}

// Sets no idle time and no playback condition, so the texts built from it have clauses for the
// process and for quiet only.
Conditions rsync_and_quiet() {
  Conditions c;
  c.processes = {by_name("rsync")};
  c.quiet = 5min;
  return c;
}

TEST(AllOfThem, EachMustHoldAndTheLatestMomentEndsTheWait) {
  Conditions every;
  every.processes = {by_name("rsync"), by_pid(4711, 1, "tar")};
  every.idle = 30min;
  every.no_playback = true;
  every.quiet = 5min;
  // Idle and quiet times sit exactly on their thresholds, so the first rows also show that
  // reaching a threshold is enough. The entries of `ended` belong to the processes by position.
  Readings all_hold;
  all_hold.ended = {true, true};
  all_hold.idle = 30min;
  all_hold.playback_statuses = std::vector<std::string>{"Stopped"};
  all_hold.quiet_for = 5min;

  struct Case {
    const char* what;
    Readings readings;
    std::optional<std::int64_t> deadline;
    Outcome outcome;
  };
  // Works on a copy with one reading changed, so that a row which waits can do so for that one
  // reason only.
  const auto with = [&](auto change) {
    Readings r = all_hold;
    change(r);
    return r;
  };
  // The clock stands at 50 in each row. A latest moment of 50 has therefore come, while 51 and 100
  // have not. A reading that is missing counts as not holding, never as holding: an empty
  // `Readings` waits, and so does a list of ended processes shorter than the list of awaited ones.
  for (const Case& c : {
           Case{"all hold", all_hold, std::nullopt, Outcome::all_hold},
           Case{"all hold before the latest moment", all_hold, 100, Outcome::all_hold},
           Case{"nothing read yet", Readings{}, std::nullopt, Outcome::wait},
           Case{"nothing read yet, at the latest moment", Readings{}, 50, Outcome::deadline},
           Case{"one process runs", with([](Readings& r) {
                  r.ended = {true, false};
                }),
                51, Outcome::wait},
           Case{"one process not read yet", with([](Readings& r) { r.ended = {true}; }),
                std::nullopt, Outcome::wait},
           Case{"input a moment ago", with([](Readings& r) { r.idle = 30min - 1ms; }), std::nullopt,
                Outcome::wait},
           Case{"no source of idle time", with([](Readings& r) { r.idle.reset(); }), std::nullopt,
                Outcome::wait},
           Case{"a player plays", with([](Readings& r) {
                  r.playback_statuses = {{"Stopped", "Playing"}};
                }),
                std::nullopt, Outcome::wait},
           Case{"players not read yet", with([](Readings& r) { r.playback_statuses.reset(); }),
                std::nullopt, Outcome::wait},
           Case{"quiet not long enough", with([](Readings& r) { r.quiet_for = 299s; }), 50,
                Outcome::deadline},
           // The last interval busy, though the stretch before it was long enough.
           Case{"the network busy", with([](Readings& r) { r.network_busy = true; }), std::nullopt,
                Outcome::wait},
       }) {
    // The last argument is the present moment, on the same scale as the deadline before it.
    EXPECT_EQ(decide(every, c.readings, c.deadline, 50), c.outcome) << c.what;
  }
  // Nothing to wait for holds at once.
  EXPECT_EQ(decide(Conditions{}, Readings{}, std::nullopt, 0), Outcome::all_hold);
}

// `parts` turns conditions and readings into clauses, each with whether it holds already, and
// `waiting_text` joins those still open into one sentence.
TEST(Texts, WhatIsAwaited) {
  const auto conditions = rsync_and_quiet();
  Readings readings;
  readings.network_busy = true;
  // While something is busy, the clause names that thing and not the five minutes, which cannot
  // start to count until it stops.
  EXPECT_EQ(waiting_text(OverlayAction::shutdown, parts(conditions, readings), std::nullopt),
            "Shutting down when rsync has ended and the network is quiet");
  EXPECT_EQ(waiting_text(OverlayAction::restart, parts(conditions, readings), "03:00"),
            "Restarting when rsync has ended and the network is quiet, at 03:00 at the latest");

  // Once rsync has ended, only the rest is named; busy things each get a clause.
  readings.ended = {true};
  readings.processor_busy = true;
  readings.unflushed = true;
  // The clauses come in a fixed order, processor before network before drives, though the
  // network's flag was set first.
  EXPECT_EQ(waiting_text(OverlayAction::shutdown, parts(conditions, readings), std::nullopt),
            "Shutting down when the processor is quiet, the network is quiet and the writes to "
            "the drives are done");
  // Nothing busy in the last interval, but not yet for long enough.
  readings = {};
  // The reset above cleared the busy flags too, so only the length of the quiet stretch, 1 minute
  // of 5, is left to wait for.
  readings.ended = {true};
  readings.quiet_for = 1min;
  EXPECT_EQ(waiting_text(OverlayAction::shutdown, parts(conditions, readings), std::nullopt),
            "Shutting down when the computer has been quiet for 5 minutes");
  // When all hold, all are named.
  readings.quiet_for = 5min;
  // Without this rule the sentence would have no clause left after "when".
  EXPECT_EQ(waiting_text(OverlayAction::shutdown, parts(conditions, readings), std::nullopt),
            "Shutting down when rsync has ended and the computer has been quiet for 5 minutes");

  Conditions others;
  others.processes = {by_pid(4711, 9, "tar"), by_pid(4712)};
  others.idle = 90min;
  others.no_playback = true;
  // The readings hold one entry for two processes, so the second is shown as not yet ended. A PID
  // with a known name shows both, and one without shows as "process 4712". Unlike the sentence,
  // these lines keep the conditions that hold already.
  EXPECT_EQ(status_lines(parts(others, Readings{.ended = {true}})),
            (std::vector<std::string>{
                "tar (process 4711) has ended: yes", "process 4712 has ended: not yet",
                "the computer has been idle for 1 hour and 30 minutes: not yet",
                "no player is playing: not yet"}));
}

TEST(Texts, ValuesAreNeverFilledInTurn) {
  // A program may be called anything, placeholders included.
  Conditions conditions;
  // If the values were filled in one after another, a later pass would find the placeholders
  // inside the first name and put the next value there. The expected text keeps them letter for
  // letter.
  conditions.processes = {by_name("%1$s %2$s %s %d"), by_pid(7, 1, "%2$d")};
  EXPECT_EQ(waiting_text(OverlayAction::shutdown, parts(conditions, {}), "03:00"),
            "Shutting down when %1$s %2$s %s %d has ended and %2$d (process 7) has ended, at 03:00 "
            "at the latest");
}

TEST(Texts, Durations) {
  struct Case {
    std::chrono::seconds length;
    const char* text;
  };
  // Units that come to zero are left out, so 1h is not "1 hour and 0 minutes". Hours are the
  // largest unit: 26h stays 26 hours and does not become a day and two hours.
  for (const Case& c : {
           Case{1s, "1 second"},
           Case{90s, "1 minute and 30 seconds"},
           Case{5min, "5 minutes"},
           Case{1h, "1 hour"},
           Case{90min, "1 hour and 30 minutes"},
           Case{1h + 1min + 1s, "1 hour, 1 minute and 1 second"},
           Case{26h + 20s, "26 hours and 20 seconds"},
       }) {
    EXPECT_EQ(duration_text(c.length), c.text) << c.length.count();
  }
}

TEST(Texts, InTheUsersLanguage) {
  // gettext ignores LANGUAGE in the plain "C" locale, so a UTF-8 variant of it is chosen first.
  // Both variables must be set before the catalogue is loaded.
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("LANGUAGE", "de", 1);
  use_translations(DORVANE_BUILD_LOCALEDIR);
  Readings readings;
  readings.network_busy = true;
  // Both texts are made while German is in force and compared only after the environment is put
  // back, so the language does not leak into tests that run later in the same process.
  const auto german =
      waiting_text(OverlayAction::shutdown, parts(rsync_and_quiet(), readings), "03:00");
  const auto idle = duration_text(90min);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  use_translations(DORVANE_BUILD_LOCALEDIR);
  EXPECT_EQ(german,
            "Herunterfahren, sobald rsync beendet ist und das Netzwerk ruht, spätestens um 03:00");
  EXPECT_EQ(idle, "1 Stunde und 30 Minuten");
}

// The text written is fixed byte for byte, as files written earlier must still be readable.
TEST(Kept, WrittenAndReadBack) {
  Conditions every;
  every.processes = {by_name("Web Content"), by_pid(4711, 235778, "tar"), by_pid(12, 5)};
  every.idle = 90min;
  every.no_playback = true;
  every.quiet = 5min;
  // Processes are numbered from 1 in their order. A PID's line carries start time and boot ID,
  // with the name last because it may hold spaces; the third process has no name and its line ends
  // at the boot ID.
  const auto text = write_fields(every);
  EXPECT_EQ(text,
            "after-1=name Web Content\n"
            "after-2=pid 4711 235778 8a1f0c2e-5b7d-4e3a-9c61-0f2b3d4e5a6b tar\n"
            "after-3=pid 12 5 8a1f0c2e-5b7d-4e3a-9c61-0f2b3d4e5a6b\n"
            "when-idle=1h30m\n"
            "after-playback=yes\n"
            "when-quiet=5m\n");
  Fields fields;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto line = rest.substr(0, rest.find('\n'));
    // The extra 1 skips the line end. It relies on the last line having one too, or it would step
    // past the end of the text.
    rest.remove_prefix(line.size() + 1);
    fields.emplace(std::string(line.substr(0, line.find('='))),
                   std::string(line.substr(line.find('=') + 1)));
  }
  // A key that is none of the conditions' own, to show what happens to the rest of a schedule's
  // fields.
  fields.emplace("kind", "in");
  // Reading takes the keys it understands out of the map, which is why the map is looked at again
  // afterwards.
  EXPECT_EQ(read_fields(fields), every);
  // The schedule's own keys are left for it.
  EXPECT_EQ(fields, (Fields{{"kind", "in"}}));

  // A name the kernel gave that could not be read back is not written.
  Conditions odd;
  // A line break in the name would split the line in two when read back. The PID, start and boot
  // still identify the process, so only the name is dropped.
  odd.processes = {by_pid(5, 1, "bad\nname")};
  EXPECT_EQ(write_fields(odd), "after-1=pid 5 1 8a1f0c2e-5b7d-4e3a-9c61-0f2b3d4e5a6b\n");
  Fields none;
  // No fields is a valid input and gives no conditions; it is not a failure to read.
  EXPECT_EQ(read_fields(none), Conditions{});
}

TEST(Kept, ReadStrictly) {
  // A duration must be spelled as `write_fields` would spell it: 60 minutes is written "1h", so
  // "60m" is refused. The limit is a week, 168 hours, so 200h is too long.
  for (const Fields& bad : {
           Fields{{"after-1", "rsync"}},
           Fields{{"after-1", "name "}},
           Fields{{"after-1", "name a/b"}},
           Fields{{"after-1", "pid 0 1 8a1f"}},
           Fields{{"after-1", "pid 12 x 8a1f"}},
           Fields{{"after-1", "pid 12 1"}},
           Fields{{"after-1", "pid 12 1 NOT-A-BOOT"}},
           Fields{{"after-1", "pid 12 1 8a1f a/b"}},
           Fields{{"when-idle", "0s"}},
           Fields{{"when-idle", "30"}},   // not as written
           Fields{{"when-idle", "60m"}},  // nor this
           Fields{{"when-quiet", "8d"}},
           Fields{{"when-quiet", "200h"}},  // more than a week
           Fields{{"after-playback", "no"}},
       }) {
    // Reading changes the map, and the row itself is still needed for the message below.
    Fields fields = bad;
    EXPECT_FALSE(read_fields(fields)) << bad.begin()->first << "=" << bad.begin()->second;
  }
  // A gap in the numbering leaves the later one to the caller, which refuses what is left over.
  Fields gap{{"after-1", "name a"}, {"after-3", "name c"}};
  // The read itself succeeds: "after-1" is taken, the numbering breaks off at the missing
  // "after-2", and "after-3" is the one key left over.
  ASSERT_TRUE(read_fields(gap));
  EXPECT_EQ(gap.size(), 1u);
}

// One process given by PID ties the whole set to its boot, whatever the other conditions are. With
// names and an idle time only, the set holds for any boot.
TEST(Kept, APidBelongsToItsBootANameDoesNot) {
  Conditions c;
  c.processes = {by_name("rsync")};
  c.idle = 10min;
  EXPECT_TRUE(belongs_to_boot(c, other_boot));
  c.processes.push_back(by_pid(4711, 9));
  EXPECT_TRUE(belongs_to_boot(c, boot));
  EXPECT_FALSE(belongs_to_boot(c, other_boot));
}

TEST(Refusal, IdleTimeNobodyCanTell) {
  EXPECT_EQ(idle_refusal(),
            "Nothing on this desktop tells how long the computer has been idle, so it cannot wait "
            "for that");
}

}  // namespace
}  // namespace dorvane::core::conditions
