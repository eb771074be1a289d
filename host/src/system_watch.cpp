#include "system_watch.hpp"

#include "dorvane/core/power_offers.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

void read(shell::App& app, std::uint64_t round, bool with_abilities);

void tell_page(shell::App& app, std::string& last, std::string call) {
  if (call == last) return;
  last = std::move(call);
  if (auto window = app.get_window(overlay_label)) (void)window->eval(last);
}

void on_read(shell::App& app, std::uint64_t round, const shell::PowerInfo& info) {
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
  const auto lines = info.holders ? core::holder_lines(*info.holders) : core::HolderLines{};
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
  control->watch.read(with_abilities,
                      [&app, round](shell::PowerInfo info) { on_read(app, round, info); });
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
  for (const auto* call : {&control->watch.offers_call, &control->watch.holders_call})
    if (!call->empty()) (void)window->eval(*call);
}

}  // namespace dorvane
