#pragma once
// Why the service manager did not carry out a power request, in words the page can show.

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::core {

// The longest reason shown, in bytes; a longer first line is cut at a character boundary.
inline constexpr std::size_t refusal_reason_limit = 240;

// For a `systemctl` that exited with `code` (or was ended by a signal, `exited` false) after
// writing `error_output` to its standard error: nothing when it succeeded, else its first
// non-blank line of error output, trimmed and as valid UTF-8, or "exit status N" when it wrote
// none. A program ended by a signal reports nothing: that is what the system's going down does
// to the programs still running, and the request may well have been carried out.
std::optional<std::string> refusal_reason(bool exited, int code, std::string_view error_output);

// A service's own words for a refusal (a session manager's error message, PackageKit's), as the
// page shows them: its first non-blank line, trimmed, as valid UTF-8 and cut as above; empty
// where it has no words.
std::string refusal_text(std::string_view message);

// Why a request counts as refused when a signal ended its program while the system was not going
// down: the signal, by its name ("SIGKILL") where it has one.
std::string signal_reason(int signal);

}  // namespace dorvane::core
