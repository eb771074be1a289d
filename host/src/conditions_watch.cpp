/*
 * Keeps one set of readings current from three kinds of source: watches that report the end of a
 * process given by PID, a player watch, and a timer round that polls names, idle time and quiet
 * samples. The constructor takes the first samples, then sets the callbacks and starts the timer.
 * Later readings are written into the shared Inner before `changed` is called, so its owner finds
 * them in `readings()`. The sources hold Inner weakly, and a callback that comes after the watch
 * is gone returns without effect.
 */
#include "conditions_watch.hpp"

#include <vector>

#include "dorvane/core/quiet.hpp"
#include "dorvane/shell/idle_time.hpp"
#include "dorvane/shell/players.hpp"
#include "dorvane/shell/process_watch.hpp"
#include "dorvane/shell/quiet_sampler.hpp"

namespace dorvane {

namespace cc = core::conditions;

struct ConditionsWatch::Inner {
  shell::App& app;
  cc::Conditions conditions;
  std::function<void()> changed, no_idle_source;
  cc::Readings readings;
  std::vector<std::unique_ptr<shell::ProcessWatch>> pid_watches;
  std::unique_ptr<shell::PlayerWatch> players;
  core::quiet::Watch quiet;
  shell::Timer timer;
  int rounds = 0;
  bool asking_idle = false;

  Inner(shell::App& app, cc::Conditions conditions) : app(app), conditions(std::move(conditions)) {}

  bool by_name(std::size_t i) const { return !conditions.processes[i].pid; }
  bool any_name() const {
    for (std::size_t i = 0; i < conditions.processes.size(); ++i)
      if (by_name(i)) return true;
    return false;
  }
  bool needs_timer() const { return any_name() || conditions.idle || conditions.quiet; }

  void scan_names() {
    // A name counts as ended when no process bears it, so one that never ran is ended at once, and
    // one that starts later turns the entry back to false. An entry for a PID, once true, stays
    // true.
    for (std::size_t i = 0; i < conditions.processes.size(); ++i)
      if (by_name(i)) readings.ended[i] = shell::count_by_name(conditions.processes[i].name) == 0;
  }

  void sample_quiet() {
    const auto sample = shell::read_quiet_sample();
    // Without a sample, the quiet readings stay as they were.
    if (!sample) return;
    quiet.add(*sample);
    const auto quiet_for = quiet.quiet_for_ms();
    readings.quiet_for =
        quiet_for ? std::optional(std::chrono::milliseconds(*quiet_for)) : std::nullopt;
    const auto busy = quiet.busy();
    readings.processor_busy = busy.processor;
    readings.disks_busy = busy.disks;
    readings.network_busy = busy.network;
    readings.unflushed = busy.unflushed;
  }
};

namespace {

void round(const std::weak_ptr<ConditionsWatch::Inner>& weak);

void schedule_round(const std::shared_ptr<ConditionsWatch::Inner>& inner) {
  // A strong pointer here would have Inner own itself through its timer.
  inner->timer =
      inner->app.after(cc::poll_interval, [weak = std::weak_ptr(inner)] { round(weak); });
}

void ask_idle(const std::shared_ptr<ConditionsWatch::Inner>& inner) {
  // One question at a time: a round that comes before the last answer asks nothing.
  if (inner->asking_idle) return;
  inner->asking_idle = true;
  shell::read_idle_time([weak = std::weak_ptr(inner)](shell::IdleReading reading) {
    const auto inner = weak.lock();
    if (!inner) return;
    inner->asking_idle = false;
    if (reading.source == shell::IdleSource::none) {
      if (auto refused = std::move(inner->no_idle_source)) refused();
      return;
    }
    inner->readings.idle = reading.idle;
    if (inner->changed) inner->changed();
  });
}

// One round of the readings that are looked at rather than announced.
void round(const std::weak_ptr<ConditionsWatch::Inner>& weak) {
  // Keeps Inner alive to the end of the round, even where `changed` destroys the watch.
  const auto inner = weak.lock();
  if (!inner) return;
  // With name_scan_every at 5, rounds 0, 5, 10 and so on scan; round 0 comes one poll interval
  // after the constructor's own scan.
  if (inner->any_name() && inner->rounds % name_scan_every == 0) inner->scan_names();
  ++inner->rounds;
  if (inner->conditions.quiet) inner->sample_quiet();
  // Set before `changed` is called, so that a watch ended from there stops this timer too.
  schedule_round(inner);
  if (inner->conditions.idle) ask_idle(inner);
  // Last: the scheduler may end the watch from here.
  if (inner->changed) inner->changed();
}

}  // namespace

ConditionsWatch::ConditionsWatch(shell::App& app, cc::Conditions conditions,
                                 std::function<void()> changed,
                                 std::function<void()> no_idle_source)
    : inner_(std::make_shared<Inner>(app, std::move(conditions))) {
  auto& in = *inner_;
  // One entry per process in the same order, as the PID callbacks and the name scan write by
  // index.
  in.readings.ended.assign(in.conditions.processes.size(), false);
  std::weak_ptr<Inner> weak = inner_;
  for (std::size_t i = 0; i < in.conditions.processes.size(); ++i) {
    if (in.by_name(i)) continue;
    in.pid_watches.push_back(shell::watch_process_end(in.conditions.processes[i], [weak, i] {
      const auto inner = weak.lock();
      if (!inner) return;
      inner->readings.ended[i] = true;
      if (inner->changed) inner->changed();
    }));
  }
  if (in.conditions.no_playback)
    in.players = shell::watch_players([weak](std::vector<std::string> statuses) {
      const auto inner = weak.lock();
      if (!inner) return;
      inner->readings.playback_statuses = std::move(statuses);
      if (inner->changed) inner->changed();
    });
  // The first readings at once, so that what holds already is known before the first round; the
  // callbacks are set last, so that nothing is told from inside the constructor.
  if (in.any_name()) in.scan_names();
  if (in.conditions.quiet) in.sample_quiet();
  in.changed = std::move(changed);
  in.no_idle_source = std::move(no_idle_source);
  // PIDs and playback alone need no timer, as they are announced.
  if (in.needs_timer()) schedule_round(inner_);
  if (in.conditions.idle) ask_idle(inner_);
}

ConditionsWatch::~ConditionsWatch() { inner_->timer.stop(); }

const cc::Readings& ConditionsWatch::readings() const { return inner_->readings; }

}  // namespace dorvane
