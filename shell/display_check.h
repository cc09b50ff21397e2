#pragma once

#include <string>

namespace velmora {

// Why no window could be opened, or empty when a display looks reachable.
// Qt ends the process with an abort when its platform cannot connect, so
// the program looks first: no display named at all, or a local X display
// whose socket takes no connection. Remote displays are left to Qt.
std::string DisplayProblem();

}  // namespace velmora
