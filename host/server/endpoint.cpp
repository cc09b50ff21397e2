#include "host/server/endpoint.h"

namespace velmora::host {

std::string Endpoint::authority() const { return authority(port); }

std::string Endpoint::authority(int actualPort) const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(actualPort);
}

}  // namespace velmora::host
