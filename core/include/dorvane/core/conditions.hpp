#pragma once
// "Power off when the work is done": the conditions a schedule can wait for, each a decision
// over readings the shell takes, what they say while they are awaited, and how they are kept in
// the schedule's file. All of them must hold; a latest moment (the schedule's `--in` or `--at`)
// ends the wait whatever they say.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/core/overlay_action.hpp"

namespace dorvane::core::conditions {

// How often the readings that are not announced (processes by name, /proc, the idle time) are
// taken while something waits for them. While nothing waits, nothing is read.
inline constexpr std::chrono::seconds poll_interval{2};
// `--when-quiet` without a duration.
inline constexpr std::chrono::seconds default_quiet{5 * 60};

// A process to outlive: one by its PID, which belongs to the boot it was given in, or every
// process of the user with a name, whichever boot it is.
struct Process {
  std::optional<std::int32_t> pid;
  // With a PID: the boot, and the moment the process started (clock ticks after boot, as
  // /proc/PID/stat has it; 0 when unknown), so that a PID given to a later process is not taken
  // for it. The name is the process's own, for the texts; it may be empty.
  std::string boot_id;
  std::uint64_t start_ticks = 0;
  std::string name;
  bool operator==(const Process&) const = default;
};

// "1234" (a PID) or a program's name such as "rsync".
std::optional<Process> parse_process(std::string_view text);
// A name that can be looked for and kept: 1 to 255 bytes, no slash, no control character.
bool valid_process_name(std::string_view name);

struct Conditions {
  std::vector<Process> processes;             // `--after`, each
  std::optional<std::chrono::seconds> idle;   // `--when-idle`
  bool no_playback = false;                   // `--after-playback`
  std::optional<std::chrono::seconds> quiet;  // `--when-quiet`
  bool empty() const { return processes.empty() && !idle && !no_playback && !quiet; }
  bool operator==(const Conditions&) const = default;
};

// ---- Processes ----

// What /proc/PID/stat says that matters here.
struct PidStat {
  std::string comm;
  char state = '?';
  std::uint64_t start_ticks = 0;
  bool operator==(const PidStat&) const = default;
};
std::optional<PidStat> parse_pid_stat(std::string_view text);

// Whether the process given by PID has ended, from its /proc/PID/stat now (unset: there is
// none). A PID of another boot has ended; so has a zombie, and a process that started at
// another moment than the one given (the PID was given again).
bool pid_ended(const Process& process, const std::optional<PidStat>& now, std::string_view boot_id);

// Whether a process of the user is one `name` asks for: its command name (which the kernel
// cuts to 15 bytes) or the last part of its executable's path.
bool name_matches(std::string_view name, std::string_view comm, std::string_view exe_base);

// ---- Idle and playback ----

// Why `--when-idle` cannot be used where no source tells the idle time.
std::string idle_refusal();

// Whether no player is playing, from each MPRIS player's PlaybackStatus.
bool no_player_playing(const std::vector<std::string>& statuses);

// ---- All of them ----

// The readings, as far as they have come; a reading not yet taken does not hold.
struct Readings {
  // One per process of the conditions, in their order.
  std::vector<bool> ended;
  // Since the last keyboard or pointer input.
  std::optional<std::chrono::milliseconds> idle;
  std::optional<std::vector<std::string>> playback_statuses;
  // From quiet::Watch: how long all has been quiet, and what was busy in the last interval.
  std::optional<std::chrono::milliseconds> quiet_for;
  bool processor_busy = false, disks_busy = false, network_busy = false, unflushed = false;
};

// One condition as it stands: the clause that says what it awaits ("rsync has ended") and
// whether it holds now. The quiet condition is one part per busy thing, or one part for the
// time still to wait.
struct Part {
  std::string clause;
  bool holds = false;
  bool operator==(const Part&) const = default;
};
std::vector<Part> parts(const Conditions& conditions, const Readings& readings);

enum class Outcome {
  wait,
  all_hold,  // the overlay comes
  deadline,  // the latest moment came first: the overlay comes all the same
};
// `deadline` and `now` on the same clock; the host gives the moment of the plan's `in` or `at`.
Outcome decide(const Conditions& conditions, const Readings& readings,
               std::optional<std::int64_t> deadline, std::int64_t now);

// ---- Texts ----

// "5 minutes", "1 hour and 30 minutes".
std::string duration_text(std::chrono::seconds length);
// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& items);
// The tray's first item and tooltip: "Shutting down when rsync has ended and the network is
// quiet", with ", at 03:00 at the latest" where there is a latest moment (`latest` is its clock
// text). Names the parts still awaited, or all of them when all hold.
std::string waiting_text(OverlayAction action, const std::vector<Part>& parts,
                         std::optional<std::string_view> latest);
// For `--status`: one line per part, saying whether it holds now.
std::vector<std::string> status_lines(const std::vector<Part>& parts);

// ---- Kept in the schedule's file ----

// Lines of "key=value" for `schedule::write_plan`, and their strict reading for `read_plan`:
// `read_fields` takes the keys that are its own out of `fields` and leaves the others, so that
// what is left over still tells a file that is not ours. Unset when one of them is malformed.
using Fields = std::map<std::string, std::string, std::less<>>;
// The value of `key`, taken out of `fields`, so that what is left at the end is what no one read.
std::optional<std::string> take_field(Fields& fields, std::string_view key);
std::string write_fields(const Conditions& conditions);
std::optional<Conditions> read_fields(Fields& fields);

// Whether the kept conditions still mean something in the boot `boot_id`: a PID of another boot
// does not, so the schedule is dropped as one of `--in` is; names and the other conditions do.
bool belongs_to_boot(const Conditions& conditions, std::string_view boot_id);

}  // namespace dorvane::core::conditions
