#include "system_watch.hpp"

#include <unistd.h>

#include "dorvane/core/power_offers.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;

void read(shell::App& app, std::uint64_t round, bool with_abilities);

void on_read(shell::App& app, std::uint64_t round, bool with_abilities, shell::PowerInfo info) {
  auto* watch = app.state<SystemWatch>();
  if (!watch || watch->round != round) return;
  const std::uint64_t showing = watch->showing;

  if (info.abilities) {
    const core::Abilities abilities{
        core::ability_from(info.abilities->power_off), core::ability_from(info.abilities->reboot),
        core::ability_from(info.abilities->hibernate), core::ability_from(info.abilities->suspend)};
    overlay_event(app, ov::OffersRead{showing, abilities});
    if (watch->round != round) return;
  }
  if (with_abilities) overlay_event(app, ov::UpdatesRead{showing, info.updates, info.battery});
  if (info.sessions)
    overlay_event(app, ov::OthersRead{showing, std::move(*info.sessions), getuid()});
  const bool any_holders = info.holders.has_value();
  overlay_event(app, ov::HoldersRead{showing, std::move(info.holders), info.session_manager_pid});
  // With neither bus to ask, there is nothing to watch: the overlay stays as it always was.
  if (!any_holders || watch->round != round) return;
  watch->poll = app.after(holders_poll, [&app, round] { read(app, round, false); });
}

void read(shell::App& app, std::uint64_t round, bool with_abilities) {
  auto* watch = app.state<SystemWatch>();
  if (!watch || !watch->read) return;
  watch->read(with_abilities, [&app, round, with_abilities](shell::PowerInfo info) {
    on_read(app, round, with_abilities, std::move(info));
  });
}

// Starts or ends the reading as the overlay's showing has changed.
void follow(shell::App& app, std::uint64_t showing) {
  auto* watch = app.state<SystemWatch>();
  if (!watch || showing == watch->showing) return;
  watch->poll.stop();
  watch->showing = showing;
  ++watch->round;
  // The list is left as it was while hidden: the first reading of the next showing, which comes
  // before its window is on screen as a rule, changes it only where it has changed, so that the
  // card does not grow under the user's eyes at every showing.
  if (showing != 0) read(app, watch->round, true);
}

}  // namespace

void manage_system_watch(shell::StateMap& states) { states.emplace<SystemWatch>(); }
void manage_system_watch(shell::Builder& builder) { builder.manage<SystemWatch>(); }

void follow_showings_with_system_watch(shell::App& app) {
  ShowingObserver observer;
  observer.started = [&app](std::uint64_t showing) { follow(app, showing); };
  observer.ended = [&app](std::uint64_t) { follow(app, 0); };
  observe_showings(app, std::move(observer));
}

void watch_going_down(shell::App& app) {
  auto* watch = app.state<SystemWatch>();
  if (!watch) return;
  watch->going_down = shell::watch_shutdown(
      [&app](bool going_down) { overlay_event(app, ov::PreparingForShutdown{going_down}); });
}

}  // namespace dorvane
