#pragma once

namespace dorvane {

// Assembles the application and runs its event loop; the process ends from inside.
void run();

}  // namespace dorvane
