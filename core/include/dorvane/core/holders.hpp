#pragma once
// Who holds a power-off, a restart or sleep off, from the two places that say so: the login
// manager's inhibitors and, on GNOME, the session manager's applications. One decision reads
// both into the busy list the overlay shows, each holder named once, and into whether "when done"
// still has to wait.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::core {

enum class HolderSource { login_manager, session_manager };

// One inhibitor as its source lists it. `what` is a colon-separated list such as
// "shutdown:sleep"; `mode` is "block" or "delay" (the session manager's are listed as blocking).
struct PowerHolder {
  std::string what;
  std::string who;
  std::string why;
  std::string mode;
  // The process that holds the login manager's inhibitor; 0 where it is not known.
  std::uint32_t pid = 0;
  HolderSource source = HolderSource::login_manager;
  // Other names the same application goes by, as another source may name it: for one of the
  // session manager's, its application id and the program its desktop entry starts.
  std::vector<std::string> also_known_as;
};

struct BusyHolder {
  std::string who;
  std::string why;
  // Only makes the action wait a little, by the login manager's delay for such inhibitors.
  bool delays_only = false;
};

struct Busy {
  std::vector<BusyHolder> holders;  // each once, those that block first
  bool holds_shutdown = false;      // whether a power-off is held back: what "when done" waits for
};

// The holders of a power-off, a restart or sleep, each named once: those of the login manager and
// the session manager that are the same application (by name, or by a name it also goes by) are
// one, shown by the name the session manager's desktop entry gives it. The session manager's own
// lock with the login manager, taken by the process `session_manager_pid` on behalf of its
// applications, is no holder: those applications are listed instead. A power-off is held back by
// the login manager's blocking shutdown inhibitors and the session manager's logout inhibitors;
// a delaying one only makes it wait for the login manager's short delay, and holds nothing back.
Busy read_busy(const std::vector<PowerHolder>& holders,
               std::optional<std::uint32_t> session_manager_pid = std::nullopt);

inline constexpr std::size_t holders_shown = 5;

struct HolderLines {
  std::vector<std::string> lines;  // "Who — Why", at most `holders_shown`
  std::vector<bool> delays_only;   // line by line, whether it only delays a power-off
  std::size_t more = 0;            // holders left out
  bool held = false;               // whether "when done" would wait
};

// Each holder as "Who — Why" (or the one of them that is not empty), a delaying one marked as
// such; the same line is shown once.
HolderLines holder_lines(const Busy& busy);

// {"lines": [...], "delay": [bool...], "more": N, "moreText": "and N more", "held": bool}.
nlohmann::json page_holders(const HolderLines& lines);

}  // namespace dorvane::core
