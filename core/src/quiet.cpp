/*
 * Works out how long the machine has been quiet from the text of the kernel's statistics.
 * make_sample parses four texts into one Sample, and Watch::add compares each sample with the one
 * before through busy_between. The processor, disk and network figures are running totals, so it
 * takes two samples in time order to tell anything. Watch keeps the last sample and the start of
 * the quiet stretch, from which quiet_for_ms gets its answer.
 */
#include "dorvane/core/quiet.hpp"

#include <vector>

namespace dorvane::core::quiet {
namespace {

// The words are views into the line, so they hold only as long as the text behind it.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t");
    out.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return out;
}

// Digits only; nothing else is a counter.
std::optional<std::uint64_t> counter(std::string_view text) {
  // UINT64_MAX has 20 digits, so longer text is refused unread.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since the product could wrap. With value 1844674407370955161 a
    // digit of 5 just fits, giving UINT64_MAX, and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

template <class Visit>
void each_line(std::string_view text, Visit visit) {
  // Blank lines are visited too, but a newline at the very end adds no empty line after it.
  while (!text.empty()) {
    const auto end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "sda1" of "sda", "nvme0n1p2" of "nvme0n1", "mmcblk0p1" of "mmcblk0".
bool partition_of(std::string_view name, std::string_view disk) {
  if (disk.empty() || !name.starts_with(disk)) return false;
  auto rest = name.substr(disk.size());
  // After a disk name ending in a digit the "p" is required; without it "nvme0n12" would pass for
  // a partition of "nvme0n1".
  if (is_digit(disk.back())) {
    if (!rest.starts_with('p')) return false;
    rest.remove_prefix(1);
  }
  return digits(rest);
}

// Devices that stand on other disks or on memory: counting them would count the same bytes
// twice, or count no disk at all.
bool virtual_device(std::string_view name) {
  for (const std::string_view prefix : {"loop", "ram", "zram", "dm-"})
    if (name.starts_with(prefix)) return true;
  return name.size() > 2 && name.starts_with("md") && is_digit(name[2]);
}

// The sum of what grew, device by device; a device that came or went meanwhile adds nothing,
// and a counter that went back (a device replaced under the same name) neither.
std::uint64_t grown(const Counters& before, const Counters& after) {
  std::uint64_t sum = 0;
  for (const auto& [name, value] : after) {
    const auto it = before.find(name);
    if (it != before.end() && value > it->second) sum += value - it->second;
  }
  return sum;
}

// Needs a positive ms: at zero both sides could be 0 and an idle disk would count as busy.
// Watch::add sees to that. 500 bytes in 250 ms reach a limit of 2000 per second, and reaching it
// is enough.
bool above(std::uint64_t bytes, std::int64_t ms, std::uint64_t per_second) {
  // bytes / (ms / 1000) >= per_second, without losing precision on short intervals.
  return static_cast<long double>(bytes) * 1000 >=
         static_cast<long double>(per_second) * static_cast<long double>(ms);
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  std::optional<CpuTimes> out;
  each_line(text, [&](std::string_view line) {
    const auto fields = words(line);
    // The whole word must match, so the lines of single processors such as "cpu0" are passed over,
    // as is everything after the first good line.
    if (out || fields.empty() || fields[0] != "cpu") return;
    // user nice system idle, then iowait irq softirq steal where the kernel has them; guest
    // time is already inside user time.
    if (fields.size() < 5) return;
    CpuTimes times;
    std::uint64_t idle = 0;
    for (std::size_t i = 1; i < fields.size() && i <= 8; ++i) {
      const auto value = counter(fields[i]);
      if (!value) return;
      times.total += *value;
      if (i == 4 || i == 5) idle += *value;
    }
    // Fields 4 and 5, idle and iowait, both count as idle: "cpu 10 0 5 80 5" gives a total of 100
    // and 15 busy.
    times.busy = times.total - idle;
    out = times;
  });
  return out;
}

// Works in two passes, because a partition can be told only once all the names are known. One
// malformed line fails the whole text.
std::optional<Counters> parse_diskstats(std::string_view text) {
  struct Line {
    std::string_view name;
    std::uint64_t bytes;
  };
  std::vector<Line> lines;
  bool bad = false;
  each_line(text, [&](std::string_view line) {
    const auto fields = words(line);
    if (fields.empty() || bad) return;
    // major minor name, then at least eleven counters: sectors read third, written seventh.
    if (fields.size() < 14 || !counter(fields[0]) || !counter(fields[1])) {
      bad = true;
      return;
    }
    const auto read = counter(fields[5]);
    const auto written = counter(fields[9]);
    if (!read || !written) {
      bad = true;
      return;
    }
    // The kernel counts sectors of 512 bytes here, whatever the disk's own sector size.
    lines.push_back({fields[2], (*read + *written) * 512});
  });
  if (bad) return std::nullopt;
  Counters out;
  for (const auto& line : lines) {
    if (virtual_device(line.name)) continue;
    bool partition = false;
    // A disk's counters already include its partitions, so those are dropped. A partition whose
    // disk is not listed stays.
    for (const auto& other : lines)
      if (&other != &line && partition_of(line.name, other.name)) partition = true;
    if (!partition) out.emplace(std::string(line.name), line.bytes);
  }
  return out;
}

std::optional<Counters> parse_net_dev(std::string_view text) {
  Counters out;
  bool bad = false;
  int line_number = 0;
  each_line(text, [&](std::string_view line) {
    // Two lines of headings first.
    if (bad || ++line_number <= 2 || line.find_first_not_of(" \t") == std::string_view::npos)
      return;
    // Split at the colon first, since the first counter may follow it without a space, as in
    // "eth0:123".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      bad = true;
      return;
    }
    const auto name = words(line.substr(0, colon));
    const auto fields = words(line.substr(colon + 1));
    // Sixteen counters: bytes received first, bytes sent ninth.
    if (name.size() != 1 || fields.size() < 16) {
      bad = true;
      return;
    }
    const auto received = counter(fields[0]);
    const auto sent = counter(fields[8]);
    if (!received || !sent) {
      bad = true;
      return;
    }
    // Loopback traffic stays inside the machine, but its line must still parse.
    if (name[0] != "lo") out.emplace(std::string(name[0]), *received + *sent);
  });
  // The headings alone are a valid answer with no interfaces; text without both of them is not.
  if (bad || line_number < 2) return std::nullopt;
  return out;
}

std::optional<Unwritten> parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> dirty, writeback;
  each_line(text, [&](std::string_view line) {
    const auto fields = words(line);
    if (fields.size() != 3 || fields[2] != "kB") return;
    std::optional<std::uint64_t>* slot = fields[0] == "Dirty:"       ? &dirty
                                         : fields[0] == "Writeback:" ? &writeback
                                                                     : nullptr;
    if (!slot) return;
    // A number that is malformed or too large to turn into bytes leaves the slot as it was, and an
    // empty slot fails the parse below. "Dirty: 120 kB" gives 122880.
    if (const auto kib = counter(fields[1]); kib && *kib < UINT64_MAX / 1024) *slot = *kib * 1024;
  });
  if (!dirty || !writeback) return std::nullopt;
  return Unwritten{*dirty, *writeback};
}

std::optional<Sample> make_sample(std::int64_t at_ms, std::string_view stat,
                                  std::string_view diskstats, std::string_view net_dev,
                                  std::string_view meminfo) {
  auto cpu = parse_proc_stat(stat);
  auto disks = parse_diskstats(diskstats);
  auto network = parse_net_dev(net_dev);
  auto unwritten = parse_meminfo(meminfo);
  if (!cpu || !disks || !network || !unwritten) return std::nullopt;
  return Sample{at_ms, *cpu, std::move(*disks), std::move(*network), *unwritten};
}

Busy busy_between(const Sample& before, const Sample& after) {
  const std::int64_t ms = after.at_ms - before.at_ms;
  Busy busy;
  // Counters that went back count as no change; the unsigned subtraction would otherwise wrap to a
  // huge number.
  const auto total = after.cpu.total > before.cpu.total ? after.cpu.total - before.cpu.total : 0;
  const auto work = after.cpu.busy > before.cpu.busy ? after.cpu.busy - before.cpu.busy : 0;
  // Without the check on total, two equal readings would compare 0 with 0 and count as busy.
  busy.processor = total > 0 && static_cast<double>(work) >= max_processor_busy * total;
  busy.disks = above(grown(before.disks, after.disks), ms, max_disk_bytes_per_second);
  busy.network = above(grown(before.network, after.network), ms, max_network_bytes_per_second);
  // An amount waiting now, not a rate, so only the later sample matters.
  busy.unflushed =
      after.unwritten.dirty_bytes + after.unwritten.writeback_bytes > max_unwritten_bytes;
  return busy;
}

void Watch::add(Sample sample) {
  if (last_) {
    const std::int64_t ms = sample.at_ms - last_->at_ms;
    // Across a gap like this the rates mean nothing, so the quiet stretch ends, but the sample is
    // still kept below as the base for the next comparison.
    if (ms <= 0 || ms > max_gap_ms) {
      quiet_since_ms_.reset();
      busy_ = {};
    } else {
      busy_ = busy_between(*last_, sample);
      // The quiet stretch starts at the earlier sample, as the whole interval was quiet. Quiet
      // samples at 1000 and 6000 ms, if that gap is allowed, make quiet_for_ms return 5000.
      if (busy_.any())
        quiet_since_ms_.reset();
      else if (!quiet_since_ms_)
        quiet_since_ms_ = last_->at_ms;
    }
  }
  last_ = std::move(sample);
}

// Measured up to the latest sample, not the present moment, so it grows only when add is called.
// Empty until two samples have shown a quiet interval.
std::optional<std::int64_t> Watch::quiet_for_ms() const {
  if (!quiet_since_ms_ || !last_) return std::nullopt;
  return last_->at_ms - *quiet_since_ms_;
}

}  // namespace dorvane::core::quiet
