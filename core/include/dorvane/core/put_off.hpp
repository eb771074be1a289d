#pragma once
// The choices that put a power-off or restart off for a while: under the page's "Later" and the
// tray's "Shut down in…", the one list both offer. Besides a delay, a choice may wait for the
// computer to be left alone, to be quiet, or for the music or film to end.

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "dorvane/core/command_line.hpp"
#include "dorvane/core/commands.hpp"
#include "dorvane/core/conditions.hpp"
#include "dorvane/core/i18n.hpp"

namespace dorvane::core {

// What a choice waits for: its `length` to pass, no input for its `length`, quiet for its
// `length`, or no player playing.
enum class PutOffWaits { delay, idle, quiet, playback };

// Where a choice is offered. The card has room for four: it offers only those with a page key.
// A choice of the tray's alone may be there only while it means something: "When playback
// ends" while nothing plays would bring the countdown straight back.
enum class PutOffOffered { always, while_playing };

struct PutOff {
  PutOffWaits waits;
  std::chrono::minutes length;
  std::optional<Command> command;  // the page's; none for a choice the page does not offer
  std::string_view page_key;       // the page's button's, by which it calls `command`
  std::string_view tray_id;        // the tray item's
  std::string_view text_key;       // the page's text, by key; empty with no command
  const char* label;               // in English, translated where shown
  PutOffOffered offered = PutOffOffered::always;
};

inline constexpr std::array<PutOff, 6> put_off_choices = {{
    {PutOffWaits::delay, std::chrono::minutes(15), Command::later_15, "15", "in-15", "later-15",
     N_("15 minutes")},
    {PutOffWaits::delay, std::chrono::minutes(30), Command::later_30, "30", "in-30", "later-30",
     N_("30 minutes")},
    {PutOffWaits::delay, std::chrono::minutes(60), Command::later_60, "60", "in-60", "later-60",
     N_("1 hour")},
    // Someone at the card who wants to go on for now: it comes once they have left.
    {PutOffWaits::idle, std::chrono::minutes(30), Command::later_when_idle, "when-idle",
     "when-idle", "later-when-idle", N_("When idle for 30 minutes")},
    // Jobs that hold no lock (a download, a render): the card has no room for it.
    {PutOffWaits::quiet, std::chrono::minutes(5), std::nullopt, "", "when-quiet", "",
     N_("When the computer is quiet")},
    {PutOffWaits::playback, std::chrono::minutes(0), std::nullopt, "", "when-playback-ends", "",
     N_("When playback ends"), PutOffOffered::while_playing},
}};

// The choice the page's command names; none for any other command.
constexpr const PutOff* put_off_choice(Command command) {
  for (const auto& choice : put_off_choices)
    if (choice.command == command) return &choice;
  return nullptr;
}

// The schedule a choice makes for `action`: a delay, or its condition alone.
inline CommandLine put_off_request(const PutOff& choice, OverlayAction action,
                                   std::optional<int> seconds) {
  CommandLine line;
  line.ask = Ask::schedule;
  line.action = action;
  line.seconds = seconds;
  if (choice.waits == PutOffWaits::delay) {
    line.when = AfterDelay{choice.length};
    return line;
  }
  conditions::Conditions waits;
  if (choice.waits == PutOffWaits::idle) waits.idle = choice.length;
  if (choice.waits == PutOffWaits::quiet) waits.quiet = choice.length;
  if (choice.waits == PutOffWaits::playback) waits.no_playback = true;
  line.conditions = std::move(waits);
  return line;
}

}  // namespace dorvane::core
