#pragma once

namespace velmora::testing {

// A TCP socket bound to 127.0.0.1 on a port the kernel picks, not yet
// listening; `port` gets the port. Throws std::runtime_error when there is
// none to be had. The caller closes the descriptor.
int BindLoopback(int& port);

// The same, listening with room for `backlog` connections not yet accepted.
int ListenOnLoopback(int backlog, int& port);

// A loopback port that nothing listens on, at least for the moment.
int UnusedPort();

}  // namespace velmora::testing
