#pragma once

#include <string>

namespace velmora::host {

// Where a listener binds: a host name or address literal, and a port
// (0 asks the system for a free one).
struct Endpoint {
  std::string host;
  int port = 0;

  // "HOST:PORT", with an IPv6 literal in brackets, as URLs want it.
  std::string authority() const;
  std::string authority(int actualPort) const;
};

}  // namespace velmora::host
