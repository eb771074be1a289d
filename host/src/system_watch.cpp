#include "system_watch.hpp"

#include <unistd.h>

#include "dorvane/core/holders.hpp"
#include "dorvane/core/logged_in.hpp"
#include "dorvane/core/power_offers.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

void read(shell::App& app, std::uint64_t round, bool with_abilities);

void tell_page(shell::App& app, std::string& last, std::string call) {
  if (call == last) return;
  last = std::move(call);
  if (auto window = app.get_window(overlay_label)) window->eval(last);
}

void on_read(shell::App& app, std::uint64_t round, bool with_abilities,
             const shell::PowerInfo& info) {
  auto* control = app.state<OverlayControl>();
  if (!control || control->watch.round != round) return;
  auto& watch = control->watch;
  const std::uint64_t showing = watch.showing;

  if (info.abilities) {
    const core::Abilities abilities{
        core::ability_from(info.abilities->power_off), core::ability_from(info.abilities->reboot),
        core::ability_from(info.abilities->hibernate), core::ability_from(info.abilities->suspend)};
    tell_page(app, watch.offers_call, page_call("setOffers", core::page_offers(abilities)));
    overlay_event(app, core::overlay::SystemAllows{showing, core::allows(abilities.power_off),
                                                   core::allows(abilities.reboot)});
    if (watch.round != round) return;
  }
  if (with_abilities) {
    watch.updates = info.updates;
    // Where PackageKit has never answered, the page has nothing to take back.
    if (info.updates || !watch.updates_call.empty())
      tell_page(app, watch.updates_call,
                page_call("setUpdates", core::page_updates(info.updates, info.battery)));
  }
  if (info.sessions)
    tell_page(app, watch.others_call,
              page_call("setOthers", core::others_line(*info.sessions, getuid())));
  const auto lines =
      info.holders ? core::holder_lines(core::read_busy(*info.holders, info.session_manager_pid))
                   : core::HolderLines{};
  // Only a change reaches the page: the list stays put, and so does the card it sits in.
  if (info.holders || !watch.holders_call.empty())
    tell_page(app, watch.holders_call, page_call("setHolders", core::page_holders(lines)));
  // With neither bus to ask, there is nothing to watch: the overlay stays as it always was.
  if (!info.holders) return;
  watch.poll = app.start_timer(holders_poll, [&app, round] {
    if (auto* c = app.state<OverlayControl>()) c->watch.poll.reset();
    read(app, round, false);
  });
}

void read(shell::App& app, std::uint64_t round, bool with_abilities) {
  auto* control = app.state<OverlayControl>();
  if (!control || !control->watch.read) return;
  control->watch.read(with_abilities, [&app, round, with_abilities](shell::PowerInfo info) {
    on_read(app, round, with_abilities, info);
  });
}

}  // namespace

void follow_showing(shell::App& app) {
  auto* control = app.state<OverlayControl>();
  if (!control) return;
  auto& watch = control->watch;
  const std::uint64_t showing = control->state.shown() ? control->state.showing() : 0;
  if (showing == watch.showing) return;
  if (watch.poll) app.stop_timer(*std::exchange(watch.poll, std::nullopt));
  watch.showing = showing;
  ++watch.round;
  // Each showing offers the prepared updates anew, ticked.
  watch.install_updates = true;
  // The list is left as it was while hidden: the first reading of the next showing, which comes
  // before its window is on screen as a rule, changes it only where it has changed, so that the
  // card does not grow under the user's eyes at every showing.
  if (showing != 0) read(app, watch.round, true);
}

void watch_going_down(shell::App& app) {
  auto* control = app.state<OverlayControl>();
  if (!control) return;
  control->watch.going_down = shell::watch_shutdown([&app](bool going_down) {
    overlay_event(app, core::overlay::PreparingForShutdown{going_down});
  });
}

void tell_page_again(shell::App& app) {
  auto* control = app.state<OverlayControl>();
  if (!control) return;
  auto window = app.get_window(overlay_label);
  if (!window) return;
  for (const auto* call : {&control->watch.offers_call, &control->watch.holders_call,
                           &control->watch.others_call, &control->watch.updates_call})
    if (!call->empty()) window->eval(*call);
}

}  // namespace dorvane
