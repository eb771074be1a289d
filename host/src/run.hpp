#pragma once

namespace dorvane {

// Reads the command line; asks that need no running program (help, version, status, bad input)
// are answered here and end with their status. Otherwise assembles the application (plug-ins,
// shared state, command table and the set-up hook that builds the overlay and the tray) and runs
// its event loop; the process ends from inside.
int run(int argc, char** argv);

}  // namespace dorvane
