#pragma once
// Settings of WebKit and of its GL driver that exist only as environment variables. The application
// builder sets them before any thread starts, and so before the first web process (which inherits
// them), unless the user already has. The programs the shell starts for the user do not inherit
// them: a browser that `xdg-open` starts is not ours to tune.

#include <cstdlib>
#include <string_view>

namespace dorvane::shell {

// WebKit draws without compositing when this is set to anything but "0".
inline constexpr const char* compositing_variable = "WEBKIT_DISABLE_COMPOSITING_MODE";

struct EnvironmentChoice {
  const char* name;
  const char* value;
  // Made only while the page is drawn without compositing, as the user may have turned it on.
  bool without_compositing_only = false;
};

inline constexpr EnvironmentChoice webkit_environment[] = {
    // The page is drawn in one piece, without accelerated compositing. Compositing is what
    // kept two cores busy while the ring counted and held most of the web process's memory: on
    // a machine without a GPU, Mesa does it in software. The page's look needs none of it (its
    // frosted glass is mixed in advance, see glass.css). A user who prefers compositing sets
    // WEBKIT_DISABLE_COMPOSITING_MODE=0, which is then left as it is.
    {compositing_variable, "1"},
    // The page is painted by the CPU, composited or not. Painting on the GPU costs the web
    // process a GL context with its own caches and worker thread, held for the whole resident
    // life of the program, for a page whose only animation is a small ring. Without a GPU
    // (software GL) it is also the slower way to the first frame.
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    // WebKit polls the system's free memory every five seconds for as long as the program
    // runs, to ask its processes to give memory back when the system runs low. The hidden
    // overlay keeps the same pages even under constant memory pressure, so the polling would
    // only wake the resident program twelve times a minute, all day.
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
    // WebKit opens a GL display in the main and the web process even when nothing is drawn with
    // GL, and without a GPU Mesa's software driver then starts a drawing thread per core in
    // each: on 15 cores, about 5 ms more before the first frame. Drawn in one piece by the CPU,
    // the page never uses them; with compositing, it would.
    {"LP_NUM_THREADS", "0", /*without_compositing_only=*/true},
};

inline bool compositing_off() {
  const char* value = std::getenv(compositing_variable);
  return value && std::string_view(value) != "0";
}

}  // namespace dorvane::shell
