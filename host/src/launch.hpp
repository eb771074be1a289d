#pragma once
// What each launch asked for, carried out: the first at start-up, every later one as it is
// handed over.

#include <string>

#include "dorvane/core/command_line.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

// Event-loop thread. Help, version and status are answered by the launch itself.
void act_on(shell::App& app, const core::CommandLine& line);

// The first launch: the kept schedule is taken up, then the launch is acted on. A launch that
// schedules, cancels or asks for nothing else than that stays in the tray without the overlay.
void start(shell::App& app, const core::CommandLine& line);

// A launch that schedules or cancels asks the running Dorvane over its interface, starting one
// in the background where none runs, says what it did, and ends: the exit status, 0 when done,
// 2 for a plan the scheduler refused, 1 for what could not be done. `self` is this program's
// file, for the start in the background.
int ask_scheduler(const core::CommandLine& line, const std::string& self);
// Whether `line` is a launch that `ask_scheduler` answers. Conditions and a time of day still go
// the way of the hand-over: the interface takes no conditions yet, and its `at` is a moment that
// does not follow the wall clock's changes.
bool asks_scheduler(const core::CommandLine& line);

// `--run -- CMD [ARGS...]`: takes a hold over the interface, runs CMD in the foreground and
// closes the hold when CMD ends, which brings the countdown unless it was cancelled meanwhile.
// Returns CMD's status (128+N for signal N).
int run_command(const core::CommandLine& line, const std::string& self);

// What `--status` prints: the program's schedule, as the running Dorvane says it (with its
// holds) or as it is kept, and the login manager's; as lines or, with `json`, as JSON.
std::string status_text(bool json);

}  // namespace dorvane
