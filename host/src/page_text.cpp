#include "page_text.hpp"

#include <array>
#include <string_view>

#include "dorvane/core/countdown.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/put_off.hpp"

namespace dorvane {
namespace {

struct Entry {
  std::string_view key;  // as the page's markup and script name it
  const char* text;
};

// The one list of the page's texts. A key new to the page goes here; the page keeps its English
// text as what a plain browser shows.
constexpr std::array<Entry, 41> texts = {{
    {"document-title", N_("Shutdown")},
    {"title-shutdown", N_("Your PC is shutting down")},
    {"title-restart", N_("Your PC is restarting")},
    // The toggle offers the other action: these name what a click on it does now.
    {"toggle-restart", N_("Restart")},
    {"toggle-shutdown", N_("Shut down")},
    {"hibernate", N_("Hibernate")},
    // In place of "Hibernate" where this computer can only sleep, or can do neither.
    {"sleep", N_("Sleep")},
    {"sleep-unavailable", N_("Sleep is not available on this computer")},
    {"password", N_("A password will be asked")},
    {"not-allowed-shutdown", N_("This computer does not allow you to shut it down")},
    {"not-allowed-restart", N_("This computer does not allow you to restart it")},
    // Over the list of programs still busy, each "Program — what it is doing".
    {"busy-heading", N_("Still busy:")},
    {"power-now", N_("Shut down now")},
    {"close-windows", N_("Close all windows")},
    {"free-space", N_("Free up disk space")},
    {"hint", N_("press Esc to cancel")},
    // Followed by the link to the makers, whose text is "credit-link".
    {"credit", N_("Made with \u2764\ufe0f by")},
    {"credit-link", N_("the Halvik team")},
    // Each followed by ": " and the reason the system gave, when it gave one.
    {"refused-shutdown", N_("Could not shut down")},
    {"refused-restart", N_("Could not restart")},
    {"refused-hibernate", N_("Could not hibernate")},
    {"refused-suspend", N_("Could not sleep")},
    {"refused-other", N_("The request was refused")},
    // Over the applications that would lose unsaved work, each "Application — what it says".
    {"unsaved-heading", N_("These applications have unsaved work:")},
    // Past the desktop's session manager, which would have asked the applications first.
    {"anyway-shutdown", N_("Shut down anyway")},
    {"anyway-restart", N_("Restart anyway")},
    // A tick box: updates downloaded and prepared are installed as the computer starts.
    {"install-updates", N_("Install pending updates")},
    {"battery-low", N_("The battery is low: installing the updates may not finish")},
    // Puts the power-off or restart off until one of the choices under it.
    {"later", N_("Later")},
    // Its choices are core's put-off table, added below.
    // Offered while the list of those still busy shows someone.
    {"later-when-done", N_("When they are done")},
    // Beside "Later": the same as Esc.
    {"cancel", N_("Cancel")},
    // The countdown's heading and the line under it, as the state changes. "%s" is the time
    // left past a minute, as minutes and seconds: "4:05".
    {"in-minutes-shutdown", N_("Shutting down in %s")},
    {"in-minutes-restart", N_("Restarting in %s")},
    // "Close all windows" holds the count for a moment.
    {"title-paused", N_("Countdown paused")},
    {"line-paused", N_("Windows are closing; the countdown goes on in a moment")},
    // Over a refusal, whose heading says what could not be done.
    {"line-refused", N_("Nothing has been done")},
    {"title-unsaved", N_("Held for unsaved work")},
    {"line-unsaved", N_("Save your work, then try again")},
    // The power-off or restart has been asked of the system.
    {"title-requested-shutdown", N_("Shutting down\u2026")},
    {"title-requested-restart", N_("Restarting\u2026")},
    {"line-requested", N_("Waiting for the system")},
}};

struct Count {
  std::string_view key;  // as the page's script names it
  const char* one;
  const char* many;
  unsigned long up_to;  // the largest number the page shows it with
};

// The page's texts with a count, handed over as one text per number so that each has its
// language's plural form.
constexpr std::array<Count, 3> counts = {{
    // The line under the heading while the count runs, up to a minute.
    {"in-seconds-shutdown", N_("Shutting down in %d second"), N_("Shutting down in %d seconds"),
     60},
    {"in-seconds-restart", N_("Restarting in %d second"), N_("Restarting in %d seconds"), 60},
    // While the choices under "Later" hold the count, until they close by themselves.
    {"later-hold", N_("Choose a time, or the countdown goes on in %d second"),
     N_("Choose a time, or the countdown goes on in %d seconds"), 30},
}};

// The longest countdown: a screen reader hears how many seconds are left at some of them.
constexpr unsigned long countdown_seconds = core::max_countdown_seconds;

}  // namespace

nlohmann::json page_text() {
  nlohmann::json strings = nlohmann::json::object();
  for (const auto& [key, text] : texts) strings[std::string(key)] = core::tr(text);
  // The choices under "Later", by the key the page's buttons name them by, with the command
  // that each calls. Those the card has no room for are the tray's alone.
  nlohmann::json later = nlohmann::json::object();
  for (const auto& choice : core::put_off_choices) {
    if (!choice.command) continue;
    strings[std::string(choice.text_key)] = core::tr(choice.label);
    later[std::string(choice.page_key)] = core::command_name(*choice.command);
  }

  nlohmann::json seconds_left = nlohmann::json::array();
  for (unsigned long n = 0; n <= countdown_seconds; ++n) {
    // The figure in the digits the badge shows.
    seconds_left.push_back(core::filled(core::tr_plural("%d second left", "%d seconds left", n),
                                        "%d", std::to_string(n)));
  }

  nlohmann::json counted = nlohmann::json::object();
  for (const auto& count : counts) {
    auto& forms = counted[std::string(count.key)] = nlohmann::json::array();
    for (unsigned long n = 0; n <= count.up_to; ++n)
      forms.push_back(
          core::filled(core::tr_plural(count.one, count.many, n), "%d", std::to_string(n)));
  }

  const auto language = core::current_language();
  return {{"lang", language.tag},
          {"dir", language.right_to_left ? "rtl" : "ltr"},
          {"strings", strings},
          {"secondsLeft", seconds_left},
          {"counts", counted},
          {"later", later},
          {"countdown",
           {{"usual", core::default_countdown_seconds},
            {"min", core::min_countdown_seconds},
            {"max", core::max_countdown_seconds}}}};
}

std::string page_text_script() {
  // As JSON with every non-ASCII character escaped: data, never script text.
  return "Object.defineProperty(window, 'dorvaneText', { value: Object.freeze(" +
         page_text().dump(-1, ' ', /*ensure_ascii=*/true) + ") });";
}

}  // namespace dorvane
