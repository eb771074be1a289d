#pragma once

#include <string>

namespace dorvane {

// Where the program's catalogues lie: beside it in the build tree and under the install's
// share/locale once installed, found relative to the program as its module is.
std::string locale_dir();

}  // namespace dorvane
