#pragma once
// The choices that put a power-off or restart off for a while: under the page's "Later" and the
// tray's "Shut down in…", the one list both offer.

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "dorvane/core/commands.hpp"
#include "dorvane/core/i18n.hpp"

namespace dorvane::core {

struct PutOff {
  std::chrono::minutes delay;
  Command command;            // the page's
  std::string_view tray_id;   // the tray item's
  std::string_view text_key;  // the page's text, by key
  const char* label;          // in English, translated where shown
};

inline constexpr std::array<PutOff, 3> put_off_choices = {{
    {std::chrono::minutes(15), Command::later_15, "in-15", "later-15", N_("15 minutes")},
    {std::chrono::minutes(30), Command::later_30, "in-30", "later-30", N_("30 minutes")},
    {std::chrono::minutes(60), Command::later_60, "in-60", "later-60", N_("1 hour")},
}};

// The delay a command of the page's puts the countdown off by; none for any other command.
constexpr std::optional<std::chrono::minutes> put_off_delay(Command command) {
  for (const auto& choice : put_off_choices)
    if (choice.command == command) return choice.delay;
  return std::nullopt;
}

}  // namespace dorvane::core
