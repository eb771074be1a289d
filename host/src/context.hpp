#pragma once

#include "dorvane/shell/context.hpp"
#include "dorvane/shell/result.hpp"

namespace dorvane {

// Identity, default window icon, page files and permissions, as the build baked them in.
shell::Result<shell::Context> make_context();

}  // namespace dorvane
