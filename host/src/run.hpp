#pragma once

namespace dorvane {

// Assembles the application (plug-ins, shared state, command table and the set-up hook that
// builds the overlay and the tray) and runs its event loop; the process ends from inside.
void run();

}  // namespace dorvane
