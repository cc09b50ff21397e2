#include "host/server/listen_sockets.h"

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>

#include "host/server/listener.h"

namespace velmora::host {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr int kBacklog = 511;

}  // namespace

std::vector<tcp::endpoint> Resolve(net::io_context& io, const Endpoint& endpoint,
                                   const std::string& role) {
  tcp::resolver resolver(io);
  error_code error;
  const auto results =
      resolver.resolve(endpoint.host, std::to_string(endpoint.port),
                       tcp::resolver::passive | tcp::resolver::numeric_service, error);
  std::vector<tcp::endpoint> endpoints;
  if (!error) {
    for (const auto& entry : results) {
      if (std::find(endpoints.begin(), endpoints.end(), entry.endpoint()) == endpoints.end()) {
        endpoints.push_back(entry.endpoint());
      }
    }
  }
  if (endpoints.empty()) {
    throw ListenError("cannot listen for " + role + " on " + endpoint.authority() +
                      ": the address is unknown or not available");
  }
  return endpoints;
}

error_code BindAll(net::io_context& io, std::vector<tcp::endpoint> endpoints,
                   std::vector<tcp::acceptor>& acceptors) {
  bool bothFamilies = false;
  for (const auto& endpoint : endpoints) {
    bothFamilies |= endpoint.address().is_v4() != endpoints.front().address().is_v4();
  }
  for (auto& endpoint : endpoints) {
    if (!acceptors.empty()) endpoint.port(acceptors.front().local_endpoint().port());
    tcp::acceptor acceptor(io);
    error_code error;
    acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR lets a restarted host bind while old connections linger;
    // SO_REUSEPORT is left off, so a second host cannot share the port.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error && endpoint.address().is_v6() && bothFamilies) {
      acceptor.set_option(net::ip::v6_only(true), error);
    }
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(kBacklog, error);
    if (error) {
      acceptors.clear();
      return error;
    }
    acceptors.push_back(std::move(acceptor));
  }
  return {};
}

}  // namespace velmora::host
