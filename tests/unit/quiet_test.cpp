// The quiet rule: the kernel's counters parsed from their texts, and the stretch of quiet time
// followed over recorded samples.

#include "dorvane/core/quiet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvane::core::quiet {
namespace {

// As recorded on a two-processor virtual machine (trimmed to the lines that matter).
constexpr std::string_view proc_stat =
    "cpu  1035365 2 221227 2288111 1502 0 3447 115 0 0\n"
    "cpu0 80487 0 14208 140699 108 0 1102 7 0 0\n"
    "intr 123 4 5\n"
    "ctxt 99\n";
constexpr std::string_view diskstats =
    "   7       0 loop0 777 651 6636 50 182 128 578 62 0 104 163 0 0 0 0 63 50\n"
    " 254       0 vda 74819 11829 4692794 11706 144620 129120 79207560 253442 0 36752 280196 "
    "141674 149 60523656 14582 13219 464\n"
    " 254       1 vda1 74000 11000 4600000 11000 144000 129000 79000000 253000 0 36000 280000 "
    "0 0 0 0 0 0\n"
    " 253       0 zram0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0 0 0\n";
constexpr std::string_view net_dev =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n"
    "    lo:    7067     105    0    0    0     0          0         0     7067     105    0    "
    "0    0     0       0          0\n"
    "  eth0: 233155162    5384    0    0    0     0          0         0   373287    4557    0    "
    "0    0     0       0          0\n";
constexpr std::string_view meminfo =
    "MemTotal:        8123456 kB\n"
    "Dirty:              1040 kB\n"
    "Writeback:             8 kB\n"
    "WritebackTmp:          0 kB\n";

TEST(QuietParsing, RecordedTexts) {
  EXPECT_EQ(parse_proc_stat(proc_stat),
            (CpuTimes{1035365 + 2 + 221227 + 3447 + 115,
                      1035365 + 2 + 221227 + 2288111 + 1502 + 3447 + 115}));
  // Loop devices, zram and partitions are not disks of their own.
  EXPECT_EQ(parse_diskstats(diskstats), (Counters{{"vda", (4692794ull + 79207560) * 512}}));
  EXPECT_EQ(parse_net_dev(net_dev), (Counters{{"eth0", 233155162ull + 373287}}));
  EXPECT_EQ(parse_meminfo(meminfo), (Unwritten{1040 * 1024, 8 * 1024}));
  const auto sample = make_sample(7, proc_stat, diskstats, net_dev, meminfo);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->at_ms, 7);
}

TEST(QuietParsing, WholeDisksAmongPartitionsAndVolumes) {
  std::string text;
  for (const char* name : {"sda", "sda1", "sda12", "nvme0n1", "nvme0n1p1", "nvme0n1p2", "mmcblk0",
                           "mmcblk0p1", "dm-0", "md0", "md127", "ram0", "sr0", "mdx"})
    text += "   8 0 " + std::string(name) + " 1 0 2 0 1 0 2 0 0 0 0\n";
  const auto disks = parse_diskstats(text);
  ASSERT_TRUE(disks);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : *disks) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"mdx", "mmcblk0", "nvme0n1", "sda", "sr0"}));
  EXPECT_EQ(disks->at("sda"), 4u * 512);
}

TEST(QuietParsing, TextsThatAreNotTheKernelsAreRefused) {
  // An older kernel's shorter lines are still read.
  EXPECT_EQ(parse_proc_stat("cpu 10 0 10 80\n"), (CpuTimes{20, 100}));
  EXPECT_EQ(parse_net_dev(std::string(net_dev.substr(0, net_dev.find("    lo")))), Counters{});
  // Counters run together with the interface's name when they grow long.
  EXPECT_EQ(
      parse_net_dev(std::string(net_dev) + "wlan0:12345678901 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n")
          ->at("wlan0"),
      12345678906u);

  for (const std::string_view bad :
       {"", "cpu0 1 2 3 4\n", "cpu 1 2 x 4\n", "cpu 1 2\n", "cpu 99999999999999999999999 1 1 1\n"})
    EXPECT_FALSE(parse_proc_stat(bad)) << bad;
  for (const std::string_view bad : {"   8 0 sda 1 2 3\n", "   8 x sda 1 0 2 0 1 0 2 0 0 0 0\n",
                                     "   8 0 sda 1 0 -2 0 1 0 2 0 0 0 0\n"})
    EXPECT_FALSE(parse_diskstats(bad)) << bad;
  for (const std::string& bad : {std::string(), std::string(net_dev) + "eth1 1 2 3\n",
                                 std::string(net_dev) + "eth1: 1 2 3\n",
                                 std::string(net_dev) + "eth1: 1 0 0 0 0 0 0 0 z 0 0 0 0 0 0 0\n"})
    EXPECT_FALSE(parse_net_dev(bad)) << bad;
  for (const std::string_view bad :
       {"Dirty: 5 kB\n", "Writeback: 0 kB\n", "Dirty: 5 MB\nWriteback: 0 kB\n"})
    EXPECT_FALSE(parse_meminfo(bad)) << bad;
}

// A sample `seconds` into the recording, with the counters so far.
struct Reading {
  double seconds;
  std::uint64_t cpu_busy, cpu_total;  // clock ticks
  std::uint64_t disk, network;        // bytes
  std::uint64_t unwritten = 0;        // bytes
};
Sample sample(const Reading& r) {
  Sample s;
  s.at_ms = static_cast<std::int64_t>(r.seconds * 1000);
  s.cpu = {r.cpu_busy, r.cpu_total};
  s.disks = {{"sda", r.disk}};
  s.network = {{"eth0", r.network}};
  s.unwritten = {r.unwritten, 0};
  return s;
}

// Two processors tick 200 times a second between them: 400 ticks in two seconds.
constexpr std::uint64_t ticks = 400;
constexpr std::uint64_t mib = 1024 * 1024;

TEST(QuietWatch, TheThresholdsOverOneInterval) {
  struct Case {
    const char* what;
    Reading second;
    Busy busy;
  };
  const Reading first{0, 0, 0, 0, 0};
  for (const Case& c : {
           Case{"nothing moved", {2, 0, ticks, 0, 0}, {}},
           Case{"just below every threshold",
                {2, ticks / 10 - 1, ticks, 2 * mib - 1, 2 * 32 * 1024 - 1, 4 * mib},
                {}},
           Case{"the processor at 10 %", {2, ticks / 10, ticks, 0, 0}, {.processor = true}},
           Case{"the disks at 1 MiB/s", {2, 0, ticks, 2 * mib, 0}, {.disks = true}},
           Case{"the network at 32 KiB/s", {2, 0, ticks, 0, 64 * 1024}, {.network = true}},
           Case{"writes waiting", {2, 0, ticks, 0, 0, 4 * mib + 1}, {.unflushed = true}},
           // A short interval is judged by its rate, not by its bytes.
           Case{"a burst in half a second", {0.5, 0, ticks / 4, mib / 2, 0}, {.disks = true}},
       }) {
    EXPECT_EQ(busy_between(sample(first), sample(c.second)), c.busy) << c.what;
  }
}

TEST(QuietWatch, QuietForAsLongAsEveryIntervalWas) {
  struct Case {
    const char* what;
    std::vector<Reading> readings;
    std::optional<std::int64_t> quiet_for_ms;
    Busy busy;
  };
  for (const Case& c : {
           Case{"one sample tells nothing", {{0, 0, 0, 0, 0}}, std::nullopt, {}},
           Case{"quiet from the first sample",
                {{0, 0, 0, 0, 0}, {2, 10, ticks, 100, 100}, {4, 20, 2 * ticks, 200, 200}},
                4000,
                {}},
           Case{"a busy interval starts the stretch again",
                {{0, 0, 0, 0, 0},
                 {2, 10, ticks, 0, 0},
                 {4, 10 + ticks, 2 * ticks, 0, 0},
                 {6, 20 + ticks, 3 * ticks, 0, 0},
                 {8, 30 + ticks, 4 * ticks, 0, 0}},
                4000,
                {}},
           Case{"busy in the last interval",
                {{0, 0, 0, 0, 0}, {2, 0, ticks, 0, 0}, {4, 0, 2 * ticks, 0, 10 * mib}},
                std::nullopt,
                {.network = true}},
           // The machine slept, or the program was stopped, between the second and third.
           Case{"a gap starts it again",
                {{0, 0, 0, 0, 0},
                 {2, 0, ticks, 0, 0},
                 {62, 0, 30 * ticks, 0, 0},
                 {64, 0, 31 * ticks, 0, 0}},
                2000,
                {}},
           Case{"the clock going back starts it again",
                {{10, 0, 0, 0, 0}, {12, 0, ticks, 0, 0}, {11, 0, 2 * ticks, 0, 0}},
                std::nullopt,
                {}},
       }) {
    Watch watch;
    for (const auto& r : c.readings) watch.add(sample(r));
    EXPECT_EQ(watch.quiet_for_ms(), c.quiet_for_ms) << c.what;
    EXPECT_EQ(watch.busy(), c.busy) << c.what;
  }
}

TEST(QuietWatch, DevicesThatComeAndGoAddNothing) {
  Sample before = sample({0, 0, 0, 1000, 1000});
  Sample after = sample({2, 0, ticks, 1000, 1000});
  // A USB disk plugged in meanwhile, with what it moved on another computer; an interface
  // created again with its counters from zero.
  after.disks["sdb"] = 500 * mib;
  after.network["eth0"] = 10;
  before.network["wg0"] = 900 * mib;
  EXPECT_FALSE(busy_between(before, after).any());
}

// Five minutes of recorded texts, a sample every two seconds: a copy to a slow stick that
// ends, then the writes waiting for it, then quiet.
TEST(QuietWatch, FromRecordedTexts) {
  const auto texts = [](int second, std::uint64_t written_sectors, std::uint64_t dirty_kib) {
    const std::uint64_t ticks_so_far = static_cast<std::uint64_t>(second) * 200;
    const std::string stat = "cpu  " + std::to_string(ticks_so_far / 50) + " 0 0 " +
                             std::to_string(ticks_so_far - ticks_so_far / 50) + " 0 0 0 0 0 0\n";
    const std::string disks = "   8       0 sda 100 0 2000 0 50 0 " + std::to_string(1000) +
                              " 0 0 0 0\n   8      16 sdb 10 0 20 0 5 0 " +
                              std::to_string(written_sectors) + " 0 0 0 0\n";
    const std::string net = std::string(net_dev);
    const std::string mem = "Dirty: " + std::to_string(dirty_kib) + " kB\nWriteback: 0 kB\n";
    return make_sample(second * 1000, stat, disks, net, mem);
  };
  Watch watch;
  std::uint64_t sectors = 0;
  for (int second = 0; second <= 600; second += 2) {
    // 4 MiB/s to the stick for the first minute; the page cache drains 100 MiB a minute after.
    if (second <= 60) sectors += 4 * 2 * mib / 512;
    const std::uint64_t dirty_kib = second <= 60   ? 100 * 1024
                                    : second < 120 ? (120 - second) * 100 * 1024 / 60
                                                   : 200;
    const auto s = texts(second, sectors, dirty_kib);
    ASSERT_TRUE(s);
    watch.add(*s);
    if (second == 30) {
      EXPECT_TRUE(watch.busy().disks);
    }
    if (second == 90) {
      EXPECT_EQ(watch.busy(), Busy{.unflushed = true});
    }
  }
  // The writes were done below 4 MiB at 118 s: quiet since 116 s, the start of that interval.
  EXPECT_EQ(watch.quiet_for_ms(), (600 - 116) * 1000);
}

}  // namespace
}  // namespace dorvane::core::quiet
