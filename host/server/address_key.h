#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

namespace velmora::host {

// The key a client's connections are counted under: an IPv4 address as it
// is, an IPv6 address by its /64 (the least a network hands one customer,
// so one client cannot spread over its addresses to dodge the cap), and an
// IPv4-mapped IPv6 address (a dual-stack listener's IPv4 client) as its
// IPv4 address.
std::string AddressKey(const boost::asio::ip::address& address);

}  // namespace velmora::host
