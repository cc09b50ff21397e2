#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <vector>

#include "host/server/endpoint.h"

namespace velmora::host {

// The addresses a listener's name stands for; throws ListenError when
// there are none.
std::vector<boost::asio::ip::tcp::endpoint> Resolve(boost::asio::io_context& io,
                                                    const Endpoint& endpoint,
                                                    const std::string& role);

// Binds every address the name stands for (localhost is 127.0.0.1 and ::1)
// on one port; the error of the first that fails.
boost::system::error_code BindAll(boost::asio::io_context& io,
                                  std::vector<boost::asio::ip::tcp::endpoint> endpoints,
                                  std::vector<boost::asio::ip::tcp::acceptor>& acceptors);

}  // namespace velmora::host
