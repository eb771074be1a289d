#include "restart_into.hpp"

#include <cstdio>

#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/boot_options.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "overlay.hpp"
#include "power.hpp"

namespace dorvane {
namespace {

using core::BootTarget;

std::size_t kind_of(const BootTarget& target) { return static_cast<std::size_t>(target.kind); }

void tell(shell::App& app, const char* text, const std::string& reason) {
  shell::notify(app.context().identity.product_name, core::filled(core::tr(text), "%s", reason));
}

void agree(shell::App& app);

void count_down(shell::App& app, const BootTarget& target);

void on_answer(shell::App& app, std::size_t kind, const std::optional<BootTarget>& sent,
               const shell::Status& status) {
  auto* into = app.state<RestartInto>();
  if (!into) return;
  into->calling.reset();
  if (status.ok()) {
    into->applied[kind] = sent;
  } else if (sent) {
    // Not set: nothing is counted down for it, and it is not asked for again.
    if (into->wanted[kind] == sent) into->wanted[kind] = into->applied[kind];
    if (into->to_count_down == sent) into->to_count_down.reset();
    tell(app, N_("Could not prepare that restart: %s"), status.error());
  } else {
    // The next start may not be the usual one, and the user must know; it is not tried again.
    into->applied[kind].reset();
    tell(app, N_("The computer may not start as usual next time: %s"), status.error());
  }
  if (status.ok() && sent && into->to_count_down == sent) {
    into->to_count_down.reset();
    count_down(app, *sent);
  }
  agree(app);
}

// Makes the next call that brings the login manager closer to what is wanted.
void agree(shell::App& app) {
  auto* into = app.state<RestartInto>();
  if (!into || into->calling) return;
  for (std::size_t kind = 0; kind < into->wanted.size(); ++kind) {
    const auto& wanted = into->wanted[kind];
    const auto& applied = into->applied[kind];
    if (wanted == applied) continue;
    into->calling = RestartInto::Call{kind, wanted};
    const bool set = wanted.has_value();
    shell::set_boot_target(
        core::boot_call(set ? *wanted : *applied, set),
        [&app, kind, sent = wanted](shell::Status status) { on_answer(app, kind, sent, status); });
    return;
  }
}

void take_back(shell::App& app, const BootTarget& target) {
  auto* into = app.state<RestartInto>();
  // A later choice of the same kind has taken its place already.
  if (!into || into->wanted[kind_of(target)] != target) return;
  into->wanted[kind_of(target)].reset();
  agree(app);
}

void count_down(shell::App& app, const BootTarget& target) {
  auto* into = app.state<RestartInto>();
  // Dropped before the showing changes, so that the change does not take the new one back.
  const auto before = into->choice.drop();
  show_overlay(app, OverlayAction::restart);
  if (before && *before != target) take_back(app, *before);
  const auto overlay = overlay_now(app);
  if (!overlay.shown) {
    take_back(app, target);
    return;
  }
  into->choice.chose(target, overlay.showing);
}

// Takes back what the overlay's showing no longer restarts into.
void follow(shell::App& app) {
  auto* into = app.state<RestartInto>();
  if (!into || !into->choice.target()) return;
  const auto overlay = overlay_now(app);
  if (auto back = into->choice.follow(overlay.shown ? overlay.showing : 0, overlay.request))
    take_back(app, *back);
}

// The restart was taken, by the system or the session manager: what was set stays.
void taken(shell::App& app) {
  auto* into = app.state<RestartInto>();
  if (!into) return;
  const auto target = into->choice.drop();
  if (!target) return;
  // Forgotten, so that nothing takes it back, the program's end included.
  const auto kind = kind_of(*target);
  if (into->wanted[kind] == target) into->wanted[kind].reset();
  if (into->applied[kind] == target) into->applied[kind].reset();
}

void end(shell::App& app, bool going_down) {
  auto* into = app.state<RestartInto>();
  if (!into) return;
  into->choice.drop();
  std::vector<BootTarget> set;
  for (std::size_t kind = 0; kind < into->wanted.size(); ++kind) {
    if (auto target = into->applied[kind] ? into->applied[kind] : into->wanted[kind])
      set.push_back(std::move(*target));
  }
  // A set still on its way may be carried out after all.
  if (into->calling && into->calling->sent) set.push_back(*into->calling->sent);
  into->wanted = {};
  into->applied = {};
  // On the way down, whatever was set is what the user asked for.
  if (going_down) return;
  // Said in the error output alone: nothing shows a notification once the program has ended.
  for (const auto& target : set) {
    const auto status =
        shell::set_boot_target_now(core::boot_call(target, false), exit_call_timeout_ms);
    if (!status.ok())
      std::fprintf(stderr, "dorvane-pc: %s\n",
                   core::filled(core::tr(N_("The computer may not start as usual next time: %s")),
                                "%s", status.error())
                       .c_str());
  }
}

}  // namespace

std::vector<core::BootItem> restart_into_items(shell::App& app) {
  const auto* into = app.state<RestartInto>();
  if (!into || !into->abilities) return {};
  return core::boot_items(*into->abilities);
}

void read_restart_into(shell::App& app, std::function<void()> done) {
  shell::read_boot_abilities(
      [&app, done = std::move(done)](std::optional<core::BootAbilities> abilities) {
        if (auto* into = app.state<RestartInto>()) into->abilities = std::move(abilities);
        done();
      });
}

bool choose_restart_into(shell::App& app, std::string_view id) {
  auto target = core::boot_target(restart_into_items(app), id);
  if (!target) return false;
  auto* into = app.state<RestartInto>();
  into->wanted[kind_of(*target)] = *target;
  into->to_count_down = *target;
  // Set already, by an earlier choice that is still counting down: counted down for at once.
  const bool calling = into->calling && into->calling->kind == kind_of(*target);
  if (into->applied[kind_of(*target)] == target && !calling) {
    into->to_count_down.reset();
    count_down(app, *target);
  }
  agree(app);
  return true;
}

void manage_restart_into(shell::StateMap& states) { states.emplace<RestartInto>(); }
void manage_restart_into(shell::Builder& builder) { builder.manage<RestartInto>(); }

void follow_showings_with_restart_into(shell::App& app) {
  ShowingObserver observer;
  observer.started = [&app](std::uint64_t) { follow(app); };
  observer.ended = [&app](std::uint64_t) { follow(app); };
  observer.request_started = [&app](std::uint64_t, PowerAction) { follow(app); };
  observer.request_kept = [&app](PowerAction action) {
    // A restart on its way keeps the start it was chosen to go into.
    if (action == PowerAction::restart) taken(app);
  };
  observer.quitting = [&app](bool going_down) { end(app, going_down); };
  observe_showings(app, std::move(observer));
}

}  // namespace dorvane
