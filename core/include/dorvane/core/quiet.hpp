#pragma once
// "Quiet for a while": the processor, the disks and the network below the thresholds here for
// a whole stretch of time, and the writes waiting for the drives flushed. Read from successive
// samples of /proc/stat, /proc/diskstats, /proc/net/dev and /proc/meminfo, whose texts are
// parsed here too, so that the rule can be tried on recorded readings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::core::quiet {

// The thresholds, each over the interval between two samples:
// - the processor: busy for less than 10 % of all processors' time (time waiting for a disk
//   counts as idle here, as the disks are judged on their own);
inline constexpr double max_processor_busy = 0.10;
// - the disks: less than 1 MiB read and written per second, summed over the whole disks
//   (partitions, loop devices, RAM disks, zram and device-mapper or RAID volumes, which stand
//   on other disks or on memory, are left out);
inline constexpr std::uint64_t max_disk_bytes_per_second = 1024 * 1024;
// - the network: less than 32 KiB received and sent per second, summed over every interface
//   but the loopback one;
inline constexpr std::uint64_t max_network_bytes_per_second = 32 * 1024;
// - the writes: at most 4 MiB of data waiting to be written (Dirty plus Writeback of
//   /proc/meminfo). These figures are the whole system's, so they cover a USB stick still being
//   written to at a slow drive's pace as well as a USB disk that does not say it is removable.
inline constexpr std::uint64_t max_unwritten_bytes = 4 * 1024 * 1024;
// Samples further apart than this (the computer slept, the program was stopped) begin the quiet
// stretch again: an average over a long gap could hide a burst of work.
inline constexpr std::int64_t max_gap_ms = 10'000;

// Processor time in clock ticks, all processors together.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
  bool operator==(const CpuTimes&) const = default;
};
// Bytes moved so far, by device or interface name.
using Counters = std::map<std::string, std::uint64_t, std::less<>>;
struct Unwritten {
  std::uint64_t dirty_bytes = 0;
  std::uint64_t writeback_bytes = 0;
  bool operator==(const Unwritten&) const = default;
};

// Each is unset when the text is not what the kernel writes.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
// Bytes read and written by each whole disk (sectors there are always 512 bytes).
std::optional<Counters> parse_diskstats(std::string_view text);
// Bytes received and sent by each interface but "lo".
std::optional<Counters> parse_net_dev(std::string_view text);
std::optional<Unwritten> parse_meminfo(std::string_view text);

struct Sample {
  std::int64_t at_ms = 0;  // on the boot clock
  CpuTimes cpu;
  Counters disks;
  Counters network;
  Unwritten unwritten;
};

// The four files' texts as read at `at_ms`; unset when any of them cannot be parsed.
std::optional<Sample> make_sample(std::int64_t at_ms, std::string_view stat,
                                  std::string_view diskstats, std::string_view net_dev,
                                  std::string_view meminfo);

// What was above its threshold in the last interval.
struct Busy {
  bool processor = false;
  bool disks = false;
  bool network = false;
  bool unflushed = false;
  bool any() const { return processor || disks || network || unflushed; }
  bool operator==(const Busy&) const = default;
};

// Follows the samples as they come and tells how long everything has been quiet. Keeps only the
// last sample, so it costs the same however long it waits.
class Watch {
 public:
  void add(Sample sample);
  // How long every interval up to the last sample has been quiet; unset before a first quiet
  // interval and after a busy one.
  std::optional<std::int64_t> quiet_for_ms() const;
  // Of the last interval; nothing before there are two samples.
  Busy busy() const { return busy_; }

 private:
  std::optional<Sample> last_;
  std::optional<std::int64_t> quiet_since_ms_;
  Busy busy_;
};

// What the interval from `before` to `after` had above its thresholds.
Busy busy_between(const Sample& before, const Sample& after);

}  // namespace dorvane::core::quiet
