#pragma once
// WebKit settings that exist only as environment variables. The application builder sets them
// before any thread starts, and so before the first web process (which inherits them), unless
// the user already has. The programs the shell starts for the user do not inherit them: a
// browser that `xdg-open` starts is not ours to tune.

namespace dorvane::shell {

struct EnvironmentChoice {
  const char* name;
  const char* value;
};

inline constexpr EnvironmentChoice webkit_environment[] = {
    // The page's layers are drawn by the CPU and composited on the GPU. Drawing them on the GPU
    // too costs the web process a second GL context with its own caches and worker thread,
    // held for the whole resident life of the program, for a page whose only animation is a
    // small ring. Without a GPU (software GL) it is also the slower way to the first frame.
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    // WebKit polls the system's free memory every five seconds for as long as the program
    // runs, to ask its processes to give memory back when the system runs low. The hidden
    // overlay keeps the same pages even under constant memory pressure, so the polling would
    // only wake the resident program twelve times a minute, all day.
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
};

}  // namespace dorvane::shell
