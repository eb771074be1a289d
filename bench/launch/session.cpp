// Drives one launch of an overlay program the way a user meets it, and measures it from outside:
// the time from exec to the countdown ring on screen, then Esc, then what the hidden program and
// every process it started cost while they wait.
//
//   dorvane-bench-session [--settle S] [--idle S] [--paint-only] [--count-cpu S]
//                         [--shot PREFIX] [--shot-after S] [--dump DIR]
//                         [--again exec|kill|call|usr1]
//                         -- CMD [ARGS...]
//
// Both programs are watched the same way: through the X server, counting the ring's red pixels in
// the middle of the screen after every change the server reports. Prints one line of key=value
// figures on stdout and exits non-zero when the overlay never showed or never hid:
//   paint_ms   exec to the ring on screen; map_ms, exec to the first window mapped;
//   cpu_ms_*   processor time each process had used by then;
//   count_cores  with --count-cpu, the processor time the whole tree used over S seconds of the
//              countdown, from 1 s after the ring showed, in cores (1.0 = one core busy);
//   hide_ms    Esc to the ring gone;
//   settle_cpu_ms  processor time the whole tree used from 1 s after Esc until --settle;
//   pss_*      PSS from smaps_rollup, --settle seconds (15) after Esc, in KiB, total and per
//              process (main, web, network, gpu, or the process's name);
//   uss_*      the private pages of the same (Private_Clean + Private_Dirty), total and per
//              process: what ending the tree would give back;
//   alone_*    the same pages counted as if no process outside the tree shared them (root only);
//   cs_*       context switches per second of all threads over the next --idle seconds (30);
//   again_ms   with --again, the time from asking the hidden program to show again until the
//              ring is on screen: `exec` runs CMD once more (a later launch), `kill` runs
//              kill(1) to send the program SIGUSR1 (a later launch that does nothing but
//              signal), `call` runs gdbus(1) to call the floor's Show method (dorvane-floor
//              --bus: a later launch that reaches it over the bus), all timed from their exec,
//              as a person's launch is; `usr1` sends SIGUSR1 from here, with no launch at all.
// --paint-only ends the program once the ring is on screen (and what was asked for after it is
// done). --shot writes the screen as PPM files PREFIX-0.ppm to PREFIX-7.ppm, every 100 ms from
// --shot-after seconds (0.2) after the ring showed. --dump
// copies every process's memory map (smaps) into DIR when the resident cost is read, and writes
// the context switches of every thread to DIR/threads.txt.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "dorvane-bench-session: %s\n", why.c_str());
  std::exit(1);
}

// --- The screen -------------------------------------------------------------------------------

// The ring (156 px across) sits a little above the middle of the monitor-sized overlay; this box
// holds it whole, with the count badge, for any monitor of 800x600 or more.
struct Watch {
  Display* display;
  Window root;
  int x, y, width, height;
};

// The ring's stroke is #ff5f57, darkened towards its inner edge by the picture's shadow. The
// badge has the same red but is too small to reach the threshold alone.
bool is_ring_red(unsigned long pixel) {
  const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  return r >= 200 && g >= 60 && g <= 115 && b >= 55 && b <= 110 && r - g >= 100;
}
constexpr int ring_threshold = 1800;
constexpr int shot_frames = 8;

int count_red(const Watch& w) {
  XImage* image = XGetImage(w.display, w.root, w.x, w.y, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  int n = 0;
  for (int row = 0; row < w.height; ++row)
    for (int col = 0; col < w.width; ++col) n += is_ring_red(XGetPixel(image, col, row));
  XDestroyImage(image);
  return n;
}

// When the first top-level window was mapped after the launch, if one was.
std::optional<Clock::time_point> first_map;

// Waits until the ring is (or is no longer) on screen. Re-checks after every damage report on
// the root window, and at least every 25 ms in case a report is missed.
bool wait_for_ring(const Watch& w, int damage_event, bool shown, double timeout_ms, Damage damage) {
  const auto start = Clock::now();
  pollfd fd{ConnectionNumber(w.display), POLLIN, 0};
  while (ms_since(start) < timeout_ms) {
    if ((count_red(w) >= ring_threshold) == shown) return true;
    if (XPending(w.display) == 0) poll(&fd, 1, 25);
    bool damaged = false;
    while (XPending(w.display) > 0) {
      XEvent event;
      XNextEvent(w.display, &event);
      damaged |= event.type == damage_event + XDamageNotify;
      if (event.type == MapNotify && !first_map) first_map = Clock::now();
    }
    if (damaged) XDamageSubtract(w.display, damage, None, None);
  }
  return false;
}

void write_screenshot(Display* display, Window root, const char* path) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image =
      XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) die("cannot read the screen");
  std::FILE* out = std::fopen(path, "wb");
  if (!out) die(std::string("cannot write ") + path);
  std::fprintf(out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
  for (int row = 0; row < attributes.height; ++row)
    for (int col = 0; col < attributes.width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                    static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, out);
    }
  std::fclose(out);
  XDestroyImage(image);
}

void press_escape(Display* display) {
  const KeyCode code = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XFlush(display);
}

// --- The process tree -------------------------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program and every process below it: WebKit's helpers are its children, possibly behind a
// sandbox launcher.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

std::string short_name(pid_t pid, pid_t root) {
  if (pid == root) return "main";
  std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (comm.rfind("WebKitWebProces", 0) == 0) return "web";
  if (comm.rfind("WebKitNetworkPr", 0) == 0) return "network";
  if (comm.rfind("WebKitGPUProces", 0) == 0) return "gpu";
  return comm.empty() ? "other" : comm;
}

long field_kib(const std::string& text, const char* key) {
  const auto at = text.find(key);
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + std::strlen(key));
}

// Context switches of every thread of every process in the tree, by thread id, with the name
// of the process the thread belongs to.
struct ThreadSwitches {
  std::string process;
  std::string thread;
  long count;
};
std::map<pid_t, ThreadSwitches> switches(const std::vector<pid_t>& tree, pid_t root) {
  std::map<pid_t, ThreadSwitches> by_thread;
  for (pid_t pid : tree) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks) continue;
    const std::string name = short_name(pid, root);
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string status = read_file(dir + "/" + entry->d_name + "/status");
      if (status.empty()) continue;
      const auto name_at = status.find("Name:\t");
      const std::string thread =
          name_at == std::string::npos
              ? ""
              : status.substr(name_at + 6, status.find('\n', name_at) - name_at - 6);
      by_thread[static_cast<pid_t>(std::atol(entry->d_name))] = {
          name, thread,
          field_kib(status, "\nvoluntary_ctxt_switches:") +
              field_kib(status, "\nnonvoluntary_ctxt_switches:")};
    }
    closedir(tasks);
  }
  return by_thread;
}

// Switches made during `seconds`, by process name. The tree is read every second so that a
// thread which ends meanwhile loses at most one second of its count; a thread that starts
// meanwhile counts from zero.
std::map<std::string, long> count_switches(pid_t root, double seconds, const char* dump) {
  std::map<pid_t, long> first;
  std::map<pid_t, ThreadSwitches> last;
  for (const auto& [tid, t] : switches(process_tree(root), root)) first[tid] = t.count;
  const auto start = Clock::now();
  for (;;) {
    const double left = seconds - ms_since(start) / 1000;
    if (left <= 0) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(left < 1 ? left : 1));
    for (auto& [tid, t] : switches(process_tree(root), root)) last[tid] = t;
  }
  std::map<std::string, long> by_process;
  std::ofstream threads(dump ? std::string(dump) + "/threads.txt" : "/dev/null");
  for (const auto& [tid, t] : last) {
    const auto was = first.find(tid);
    const long n = t.count - (was == first.end() ? 0 : was->second);
    by_process[t.process] += n;
    if (n > 0) threads << n << ' ' << t.process << ' ' << tid << ' ' << t.thread << '\n';
  }
  return by_process;
}

// What the tree costs on its own: every physical page mapped by one of its processes, counted
// once, each process charged its share of the pages it maps. This is the sum of PSS as it would
// be if no process outside the tree mapped the same pages; on a shared machine other programs
// using WebKit change PSS from minute to minute, and this figure not at all. It needs the page
// frame numbers in /proc/PID/pagemap, which only root may read; empty otherwise.
std::map<std::string, double> tree_alone_kib(const std::vector<pid_t>& tree, pid_t root) {
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> frames;
  std::unordered_map<std::uint64_t, int> mappings;
  for (pid_t pid : tree) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream smaps(dir + "/smaps");
    std::FILE* pagemap = std::fopen((dir + "/pagemap").c_str(), "rb");
    if (!pagemap) continue;
    std::vector<std::uint64_t> mine;
    std::vector<std::uint64_t> chunk(1 << 16);
    std::string line;
    unsigned long start = 0, end = 0;
    while (std::getline(smaps, line)) {
      if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) continue;
      if (line.rfind("Rss:", 0) != 0 || std::atol(line.c_str() + 4) == 0) continue;
      // A resident range: read its page-table entries, a chunk at a time.
      for (unsigned long page = start / 4096; page < end / 4096;) {
        const std::size_t want = std::min<unsigned long>(chunk.size(), end / 4096 - page);
        if (fseeko(pagemap, static_cast<off_t>(page * 8), SEEK_SET) != 0) break;
        const std::size_t got = std::fread(chunk.data(), 8, want, pagemap);
        for (std::size_t k = 0; k < got; ++k) {
          const std::uint64_t entry = chunk[k];
          if (!(entry >> 63)) continue;
          const std::uint64_t frame = entry & ((1ULL << 55) - 1);
          if (frame == 0) {
            std::fclose(pagemap);
            return {};
          }
          mine.push_back(frame);
          ++mappings[frame];
        }
        if (got < want) break;
        page += want;
      }
    }
    std::fclose(pagemap);
    frames.emplace_back(short_name(pid, root), std::move(mine));
  }
  std::map<std::string, double> kib;
  for (const auto& [name, mine] : frames) {
    double share = 0;
    for (std::uint64_t frame : mine) share += 1.0 / mappings[frame];
    kib[name] += share * 4;
  }
  return kib;
}

// Processor time (user and system) each process of the tree has used so far, by name.
std::map<std::string, double> cpu_ms(const std::vector<pid_t>& tree, pid_t root) {
  std::map<std::string, double> by_name;
  const double tick_ms = 1000.0 / sysconf(_SC_CLK_TCK);
  for (pid_t pid : tree) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // Fields 14 and 15, counted from the state, which is field 3.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int f = 3; f <= 15 && rest >> field; ++f) {
      if (f == 14) utime = std::stoul(field);
      if (f == 15) stime = std::stoul(field);
    }
    by_name[short_name(pid, root)] += (utime + stime) * tick_ms;
  }
  return by_name;
}

// Processor time of the whole tree so far, in ms: every live process, and the processes that
// have ended and been waited for by the program (a web process that was replaced, say).
double tree_cpu_ms(pid_t root) {
  double total = 0;
  for (const auto& [name, ms] : cpu_ms(process_tree(root), root)) total += ms;
  const std::string stat = read_file("/proc/" + std::to_string(root) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return total;
  // Fields 16 and 17, the children's user and system time.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int f = 3; f <= 17 && rest >> field; ++f)
    if (f == 16 || f == 17) total += std::stoul(field) * 1000.0 / sysconf(_SC_CLK_TCK);
  return total;
}

void end_tree(pid_t root) {
  auto tree = process_tree(root);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (waitpid(root, nullptr, WNOHANG) == root) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t pid : tree) kill(pid, SIGKILL);
  waitpid(root, nullptr, WNOHANG);
}

pid_t child_pid = 0;
void on_signal(int) {
  if (child_pid > 0) end_tree(child_pid);
  _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  double settle_s = 15, idle_s = 30, count_s = 0, shot_after_s = 0.2;
  bool paint_only = false;
  const char* shot = nullptr;
  const char* dump = nullptr;
  std::string again;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--paint-only")
      paint_only = true;
    else if (arg == "--settle" && i + 1 < argc)
      settle_s = std::atof(argv[++i]);
    else if (arg == "--idle" && i + 1 < argc)
      idle_s = std::atof(argv[++i]);
    else if (arg == "--count-cpu" && i + 1 < argc)
      count_s = std::atof(argv[++i]);
    else if (arg == "--shot" && i + 1 < argc)
      shot = argv[++i];
    else if (arg == "--shot-after" && i + 1 < argc)
      shot_after_s = std::atof(argv[++i]);
    else if (arg == "--dump" && i + 1 < argc)
      dump = argv[++i];
    else if (arg == "--again" && i + 1 < argc &&
             (argv[i + 1] == std::string("exec") || argv[i + 1] == std::string("kill") ||
              argv[i + 1] == std::string("call") || argv[i + 1] == std::string("usr1")))
      again = argv[++i];
    else
      die("unknown argument " + arg);
  }
  if (i >= argc) die("usage: dorvane-bench-session [options] -- CMD [ARGS...]");

  Display* display = XOpenDisplay(nullptr);
  if (!display) die("cannot open the display");
  int damage_event = 0, damage_error = 0, xtest = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) die("no DAMAGE extension");
  if (!XTestQueryExtension(display, &xtest, &xtest, &major, &minor)) die("no XTEST extension");
  const Window root = DefaultRootWindow(display);
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  const Watch watch{display, root, screen.width / 2 - 250, screen.height / 2 - 300, 500, 500};
  if (count_red(watch) >= ring_threshold) die("the ring is on screen before the launch");
  // The pointer rests in the corner, away from the page's buttons: a pointer left in the middle
  // of the screen hovers the picture in whichever program happens to see it move, and its tooltip
  // then differs between the screenshots.
  XWarpPointer(display, None, root, 0, 0, 0, 0, 0, 0);
  const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  const auto start = Clock::now();
  child_pid = fork();
  if (child_pid < 0) die("fork failed");
  if (child_pid == 0) {
    close(ConnectionNumber(display));
    execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }

  if (!wait_for_ring(watch, damage_event, true, 30000, damage)) {
    end_tree(child_pid);
    die("the ring never showed");
  }
  const double paint_ms = ms_since(start);
  std::printf("paint_ms=%.1f", paint_ms);
  if (first_map)
    std::printf(" map_ms=%.1f",
                std::chrono::duration<double, std::milli>(*first_map - start).count());
  for (const auto& [name, ms] : cpu_ms(process_tree(child_pid), child_pid))
    std::printf(" cpu_ms_%s=%.0f", name.c_str(), ms);

  const auto after_paint = [&](double ms) {
    return start + std::chrono::duration<double, std::milli>(paint_ms + ms);
  };
  if (count_s > 0) {
    // The ring moves all the time it counts; the first second after it showed is left out, as
    // the picture may still be decoded then.
    std::this_thread::sleep_until(after_paint(1000));
    const auto from = Clock::now();
    const double before = tree_cpu_ms(child_pid);
    std::this_thread::sleep_until(after_paint(1000 + count_s * 1000));
    std::printf(" count_cores=%.3f", (tree_cpu_ms(child_pid) - before) / ms_since(from));
  }
  if (shot) {
    // A few frames: the frames that match best show both programs in the same state.
    for (int k = 0; k < shot_frames; ++k) {
      std::this_thread::sleep_until(after_paint(shot_after_s * 1000 + 100 * k));
      write_screenshot(display, root,
                       (std::string(shot) + "-" + std::to_string(k) + ".ppm").c_str());
    }
  }
  if (paint_only) {
    std::printf("\n");
    end_tree(child_pid);
    return 0;
  }

  // Give the page's script a moment to be running before the key reaches it.
  std::this_thread::sleep_until(after_paint(1000));
  const auto escape = Clock::now();
  press_escape(display);
  if (!wait_for_ring(watch, damage_event, false, 5000, damage)) {
    std::printf("\n");
    end_tree(child_pid);
    die("the overlay did not hide on Esc");
  }
  std::printf(" hide_ms=%.1f", ms_since(escape));

  std::this_thread::sleep_until(escape + std::chrono::seconds(1));
  const double cpu_after_hide = tree_cpu_ms(child_pid);
  std::this_thread::sleep_until(escape + std::chrono::duration<double>(settle_s));
  std::printf(" settle_cpu_ms=%.0f", tree_cpu_ms(child_pid) - cpu_after_hide);
  auto tree = process_tree(child_pid);
  std::map<std::string, long> pss, uss;
  long pss_total = 0, uss_total = 0;
  for (pid_t pid : tree) {
    const std::string rollup = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const long kib = field_kib(rollup, "\nPss:");
    // What the process alone holds: the pages that would be freed if it ended.
    const long own = field_kib(rollup, "\nPrivate_Clean:") + field_kib(rollup, "\nPrivate_Dirty:");
    pss[short_name(pid, child_pid)] += kib;
    uss[short_name(pid, child_pid)] += own;
    uss_total += own;
    if (dump) {
      std::ofstream out(std::string(dump) + "/" + short_name(pid, child_pid) + "." +
                        std::to_string(pid) + ".smaps");
      out << read_file("/proc/" + std::to_string(pid) + "/smaps");
    }
    pss_total += kib;
  }
  std::printf(" pss_kib=%ld", pss_total);
  for (const auto& [name, kib] : pss) std::printf(" pss_%s=%ld", name.c_str(), kib);
  std::printf(" uss_kib=%ld", uss_total);
  for (const auto& [name, kib] : uss) std::printf(" uss_%s=%ld", name.c_str(), kib);
  const auto alone = tree_alone_kib(tree, child_pid);
  double alone_total = 0;
  for (const auto& [name, kib] : alone) alone_total += kib;
  if (!alone.empty()) std::printf(" alone_kib=%.0f", alone_total);
  for (const auto& [name, kib] : alone) std::printf(" alone_%s=%.0f", name.c_str(), kib);

  const auto from = Clock::now();
  const auto delta = count_switches(child_pid, idle_s, dump);
  const double seconds = ms_since(from) / 1000;
  long total = 0;
  for (const auto& [name, n] : delta) total += n;
  std::printf(" cs_per_s=%.2f", total / seconds);
  for (const auto& [name, n] : delta) std::printf(" cs_%s=%.2f", name.c_str(), n / seconds);
  std::printf(" procs=%zu", tree.size());

  if (!again.empty()) {
    // Everything the server reported while the program was hidden is old news.
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    const auto asked = Clock::now();
    pid_t later = 0;
    if (again == "usr1") {
      kill(child_pid, SIGUSR1);
    } else {
      const std::string pid = std::to_string(child_pid);
      later = fork();
      if (later == 0) {
        close(ConnectionNumber(display));
        // What the later launch prints (gdbus prints the reply) is not this line's to carry.
        if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
        if (again == "kill")
          execlp("kill", "kill", "-USR1", pid.c_str(), static_cast<char*>(nullptr));
        else if (again == "call")
          execlp("gdbus", "gdbus", "call", "--session", "--dest", "com.halvik.dorvane_pc.Floor",
                 "--object-path", "/com/halvik/dorvane_pc/Floor", "--method",
                 "com.halvik.dorvane_pc.Floor.Show", static_cast<char*>(nullptr));
        else
          execvp(argv[i], argv + i);
        _exit(127);
      }
    }
    const bool shown = wait_for_ring(watch, damage_event, true, 10000, damage);
    if (shown) std::printf(" again_ms=%.1f", ms_since(asked));
    if (later > 0) waitpid(later, nullptr, 0);
    if (!shown) {
      std::printf("\n");
      end_tree(child_pid);
      die("the overlay did not show again");
    }
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  std::printf("\n");
  std::fflush(stdout);
  end_tree(child_pid);
  return 0;
}
