#pragma once
// One sample of the counters the quiet rule follows: /proc/stat, /proc/diskstats, /proc/net/dev
// and /proc/meminfo, read at once, stamped with the boot clock.

#include <optional>
#include <string>

#include "dorvane/core/quiet.hpp"

namespace dorvane::shell {

// Four small reads of files the kernel writes as they are read: cheap enough for the event
// loop at `core::conditions::poll_interval`. Unset when one of them cannot be read or parsed.
// `proc` is the real /proc unless a test gives another.
std::optional<core::quiet::Sample> read_quiet_sample(const std::string& proc = "/proc");

}  // namespace dorvane::shell
