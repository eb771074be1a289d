#pragma once
// The login manager's ways of restarting into the firmware setup, the boot loader's menu or one
// of its entries: what it offers, and setting one for the next start or taking it back.

#include <functional>
#include <optional>

#include "dorvane/core/boot_options.hpp"
#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

// Asks on a worker thread, answers on the caller's event loop; nothing without a system bus or a
// login manager on it.
void read_boot_abilities(std::function<void(std::optional<core::BootAbilities>)> done);

// Makes the call on a worker thread, with time for a password prompt where the system's policy
// asks for one; `done` gets the login manager's error, if any, on the caller's event loop.
void set_boot_target(core::BootCall call, std::function<void(Status)> done);

// The same, waiting for the answer at most `timeout_ms`: for a program that is about to end.
Status set_boot_target_now(const core::BootCall& call, int timeout_ms);

}  // namespace dorvane::shell
