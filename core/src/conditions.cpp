#include "dorvane/core/conditions.hpp"

#include <algorithm>

#include "dorvane/core/command_line.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::core::conditions {
namespace {

// The kernel's highest PID (PID_MAX_LIMIT on 64-bit systems).
constexpr std::int64_t max_pid = 4194304;
// More processes than anyone types on one command line: a file with more was not ours.
constexpr std::size_t max_processes = 64;

std::optional<std::uint64_t> whole(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::int32_t> pid_number(std::string_view text) {
  if (text.starts_with('0')) return std::nullopt;
  const auto value = whole(text);
  if (!value || *value == 0 || *value > static_cast<std::uint64_t>(max_pid)) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

bool boot_id_word(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

// A translated pattern with "%1$s" and "%2$s" (or "%2$d") put in at once, so that a value
// that happens to hold a placeholder is never filled in turn. A translation may put them in
// either order, or without the numbers where it keeps the English order.
std::string fill_two(std::string_view pattern, std::string_view first, std::string_view second) {
  std::string out;
  int next = 1;
  while (!pattern.empty()) {
    if (pattern.starts_with('%') && pattern.size() >= 2) {
      std::string_view rest = pattern.substr(1);
      int which = 0;
      if (rest.size() >= 3 && (rest[0] == '1' || rest[0] == '2') && rest[1] == '$') {
        which = rest[0] - '0';
        rest.remove_prefix(2);
      }
      if (rest.starts_with('s') || rest.starts_with('d')) {
        if (which == 0) which = next;
        next = which + 1;
        out += which == 1 ? first : second;
        pattern = rest.substr(1);
        continue;
      }
    }
    out += pattern.front();
    pattern.remove_prefix(1);
  }
  return out;
}

std::string written_duration(std::chrono::seconds length) {
  auto left = length.count();
  std::string out;
  for (const auto& [unit, size] : {std::pair{'h', 3600}, std::pair{'m', 60}, std::pair{'s', 1}}) {
    if (left >= size) {
      out += std::to_string(left / size) + unit;
      left %= size;
    }
  }
  return out;
}

std::string process_clause(const Process& process) {
  if (!process.pid) return filled(tr("%s has ended"), "%s", process.name);
  const auto pid = std::to_string(*process.pid);
  if (process.name.empty()) return filled(tr("process %d has ended"), "%d", pid);
  // TRANSLATORS: a program's name and its process number, such as "rsync (process 4711) has
  // ended".
  return fill_two(tr("%1$s (process %2$d) has ended"), process.name, pid);
}

std::string idle_clause(std::chrono::seconds length) {
  // TRANSLATORS: %s is a length of time, such as "30 minutes".
  return filled(tr("the computer has been idle for %s"), "%s", duration_text(length));
}

std::string quiet_clause(std::chrono::seconds length) {
  // TRANSLATORS: %s is a length of time, such as "5 minutes".
  return filled(tr("the computer has been quiet for %s"), "%s", duration_text(length));
}

}  // namespace

bool valid_process_name(std::string_view name) {
  // It is named in the tray, in notifications and on the bus, which carry text only.
  if (name.empty() || name.size() > 255 || !is_valid_utf8(name)) return false;
  for (const char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::optional<Process> parse_process(std::string_view text) {
  if (!text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto pid = pid_number(text);
    if (!pid) return std::nullopt;
    Process process;
    process.pid = *pid;
    return process;
  }
  if (!valid_process_name(text)) return std::nullopt;
  Process process;
  process.name = std::string(text);
  return process;
}

std::optional<PidStat> parse_pid_stat(std::string_view text) {
  // "4711 (rsync) S 1 ...": the command name may hold spaces and parentheses itself, so it ends
  // at the last closing one.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  PidStat stat;
  stat.comm = std::string(text.substr(open + 1, close - open - 1));
  std::vector<std::string_view> fields;
  auto rest = text.substr(close + 1);
  while (true) {
    const auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // The state is the third field of the line, the start time the twenty-second.
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  const auto start = whole(fields[19]);
  if (!start) return std::nullopt;
  stat.state = fields[0][0];
  stat.start_ticks = *start;
  return stat;
}

bool pid_ended(const Process& process, const std::optional<PidStat>& now,
               std::string_view boot_id) {
  if (!process.pid) return false;
  if (process.boot_id != boot_id) return true;
  if (!now) return true;
  // A zombie has ended; only its parent has yet to hear of it.
  if (now->state == 'Z' || now->state == 'X') return true;
  return process.start_ticks != 0 && now->start_ticks != process.start_ticks;
}

bool name_matches(std::string_view name, std::string_view comm, std::string_view exe_base) {
  // The kernel keeps the first 15 bytes of a command name.
  constexpr std::size_t comm_length = 15;
  if (name == exe_base) return true;
  if (name == comm) return true;
  return name.size() > comm_length && comm.size() == comm_length && name.starts_with(comm);
}

std::string idle_refusal() {
  return tr(
      "Nothing on this desktop tells how long the computer has been idle, so it cannot wait for "
      "that");
}

bool no_player_playing(const std::vector<std::string>& statuses) {
  return std::find(statuses.begin(), statuses.end(), "Playing") == statuses.end();
}

std::vector<Part> parts(const Conditions& conditions, const Readings& readings) {
  std::vector<Part> out;
  for (std::size_t i = 0; i < conditions.processes.size(); ++i)
    out.push_back(
        {process_clause(conditions.processes[i]), i < readings.ended.size() && readings.ended[i]});
  if (conditions.idle)
    out.push_back(
        {idle_clause(*conditions.idle), readings.idle && *readings.idle >= *conditions.idle});
  if (conditions.no_playback)
    out.push_back({tr("no player is playing"),
                   readings.playback_statuses && no_player_playing(*readings.playback_statuses)});
  if (conditions.quiet) {
    // What is busy is named, so that one can see what is still being waited for.
    const std::pair<bool, const char*> busy[] = {
        {readings.processor_busy, N_("the processor is quiet")},
        {readings.disks_busy, N_("the disks are quiet")},
        {readings.network_busy, N_("the network is quiet")},
        {readings.unflushed, N_("the writes to the drives are done")},
    };
    bool any = false;
    for (const auto& [is_busy, clause] : busy) {
      if (!is_busy) continue;
      out.push_back({tr(clause), false});
      any = true;
    }
    if (!any)
      out.push_back({quiet_clause(*conditions.quiet),
                     readings.quiet_for && *readings.quiet_for >= *conditions.quiet});
  }
  return out;
}

Outcome decide(const Conditions& conditions, const Readings& readings,
               std::optional<std::int64_t> deadline, std::int64_t now) {
  const auto all = parts(conditions, readings);
  if (std::all_of(all.begin(), all.end(), [](const Part& part) { return part.holds; }))
    return Outcome::all_hold;
  if (deadline && now >= *deadline) return Outcome::deadline;
  return Outcome::wait;
}

std::string duration_text(std::chrono::seconds length) {
  const auto hours = static_cast<unsigned long>(length.count() / 3600);
  const auto minutes = static_cast<unsigned long>(length.count() % 3600 / 60);
  const auto seconds = static_cast<unsigned long>(length.count() % 60);
  std::vector<std::string> items;
  const auto add = [&](std::string form, unsigned long n) {
    items.push_back(filled(std::move(form), "%d", std::to_string(n)));
  };
  if (hours > 0) add(tr_plural("%d hour", "%d hours", hours), hours);
  if (minutes > 0) add(tr_plural("%d minute", "%d minutes", minutes), minutes);
  if (seconds > 0) add(tr_plural("%d second", "%d seconds", seconds), seconds);
  return joined(items);
}

std::string joined(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  // TRANSLATORS: the last two of a list, such as "rsync has ended and the network is quiet".
  std::string out = fill_two(tr("%1$s and %2$s"), items[items.size() - 2], items.back());
  // TRANSLATORS: the earlier items of a list: "a, b and c" is "a" and then "b and c".
  for (std::size_t i = items.size() - 2; i > 0; --i)
    out = fill_two(tr("%1$s, %2$s"), items[i - 1], out);
  return out;
}

std::string waiting_text(OverlayAction action, const std::vector<Part>& parts,
                         std::optional<std::string_view> latest) {
  std::vector<std::string> awaited;
  for (const auto& part : parts)
    if (!part.holds) awaited.push_back(part.clause);
  if (awaited.empty())
    for (const auto& part : parts) awaited.push_back(part.clause);
  const bool restart = action == OverlayAction::restart;
  const auto list = joined(awaited);
  if (!latest)
    return filled(tr(restart ? N_("Restarting when %s") : N_("Shutting down when %s")), "%s", list);
  // TRANSLATORS: %1$s is what is awaited, %2$s a time of day: "Shutting down when rsync has
  // ended, at 03:00 at the latest".
  return fill_two(tr(restart ? N_("Restarting when %1$s, at %2$s at the latest")
                             : N_("Shutting down when %1$s, at %2$s at the latest")),
                  list, *latest);
}

std::vector<std::string> status_lines(const std::vector<Part>& parts) {
  std::vector<std::string> out;
  for (const auto& part : parts)
    // TRANSLATORS: a condition of the schedule and whether it holds now, as --status prints
    // it: "rsync has ended: yes".
    out.push_back(filled(tr(part.holds ? N_("%s: yes") : N_("%s: not yet")), "%s", part.clause));
  return out;
}

std::string write_fields(const Conditions& conditions) {
  std::string out;
  int n = 0;
  for (const auto& process : conditions.processes) {
    out += "after-" + std::to_string(++n) + "=";
    if (process.pid) {
      out += "pid " + std::to_string(*process.pid) + " " + std::to_string(process.start_ticks) +
             " " + process.boot_id;
      // A name that could not be read back is left out: it is only for the texts.
      if (valid_process_name(process.name)) out += " " + process.name;
    } else {
      out += "name " + process.name;
    }
    out += "\n";
  }
  if (conditions.idle) out += "when-idle=" + written_duration(*conditions.idle) + "\n";
  if (conditions.no_playback) out += "after-playback=yes\n";
  if (conditions.quiet) out += "when-quiet=" + written_duration(*conditions.quiet) + "\n";
  return out;
}

std::optional<std::string> take_field(Fields& fields, std::string_view key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  auto value = std::move(it->second);
  fields.erase(it);
  return value;
}

std::optional<Conditions> read_fields(Fields& fields) {
  const auto take = [&](std::string_view key) { return take_field(fields, key); };
  Conditions out;
  // Numbered from 1 without a gap; a number past the last one is left for the caller to refuse.
  for (std::size_t n = 1;; ++n) {
    const auto value = take("after-" + std::to_string(n));
    if (!value) break;
    if (n > max_processes) return std::nullopt;
    std::string_view text = *value;
    Process process;
    if (text.starts_with("name ")) {
      text.remove_prefix(5);
      if (!valid_process_name(text)) return std::nullopt;
      process.name = std::string(text);
    } else if (text.starts_with("pid ")) {
      text.remove_prefix(4);
      std::string_view words[3];
      for (auto& word : words) {
        const auto end = text.find(' ');
        word = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      }
      const auto pid = pid_number(words[0]);
      const auto start = whole(words[1]);
      if (!pid || !start || !boot_id_word(words[2])) return std::nullopt;
      if (!text.empty() && !valid_process_name(text)) return std::nullopt;
      process.pid = *pid;
      process.start_ticks = *start;
      process.boot_id = std::string(words[2]);
      process.name = std::string(text);
    } else {
      return std::nullopt;
    }
    out.processes.push_back(std::move(process));
  }
  for (const auto& [key, slot] :
       {std::pair{"when-idle", &out.idle}, std::pair{"when-quiet", &out.quiet}}) {
    if (const auto value = take(key)) {
      // Written as for --in, and read back by the same rule.
      const auto length = parse_duration(*value);
      if (!length || written_duration(*length) != *value) return std::nullopt;
      *slot = *length;
    }
  }
  if (const auto value = take("after-playback")) {
    if (*value != "yes") return std::nullopt;
    out.no_playback = true;
  }
  return out;
}

bool belongs_to_boot(const Conditions& conditions, std::string_view boot_id) {
  return std::all_of(
      conditions.processes.begin(), conditions.processes.end(),
      [&](const Process& process) { return !process.pid || process.boot_id == boot_id; });
}

}  // namespace dorvane::core::conditions
