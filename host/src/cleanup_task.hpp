#pragma once
// "Free up disk space" as the page's command runs it: off the event loop, one at a time, with a
// desktop notification of what it freed.

#include "dorvane/shell/app.hpp"

namespace dorvane {

// Reads the folder list now and empties the folders on a worker thread. When that ends, back on
// the event loop, a notification says how much space came free and `reply` is answered with
// null. A request while a clean-up is running is answered with null at once and does nothing
// more: the running one already covers the same folders.
void free_up_space_in_background(shell::App& app, shell::Reply reply);

}  // namespace dorvane
