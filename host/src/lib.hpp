#pragma once

namespace dorvane {

// Assembles the application and runs its event loop; the process ends from inside.
[[noreturn]] void run();

}  // namespace dorvane
