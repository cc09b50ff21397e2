#pragma once

// What the server keeps of a listener and of each connection's loop. Seen
// only by the server's own sources: they alone use Asio.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/server/address_limit.h"
#include "host/server/exchange.h"
#include "http/transfer_loop.h"

namespace velmora::host {

// One connection's place in the count of its event loop's connections,
// which decides where new connections go.
class LoopShare final {
 public:
  LoopShare(std::shared_ptr<std::atomic<std::size_t>> open, TransferLoop& transfers)
      : open_(std::move(open)), transfers_(transfers) {
    ++*open_;
  }
  ~LoopShare() { --*open_; }
  LoopShare(const LoopShare&) = delete;
  LoopShare& operator=(const LoopShare&) = delete;

  // The loop's transfers, for handlers that reach the store from it.
  TransferLoop& transfers() const { return transfers_; }

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_;
  TransferLoop& transfers_;
};

// A listener: its sockets, its TLS settings, the handler of its requests
// and its connections per address.
struct Listener {
  Listener(boost::asio::io_context& io, std::string role, RequestHandler& handler,
           std::size_t perAddress)
      : role(std::move(role)),
        handler(handler),
        counts(std::make_shared<AddressCounts>(perAddress)),
        retry(io) {}

  std::string role;
  RequestHandler& handler;
  std::vector<boost::asio::ip::tcp::acceptor> acceptors;
  std::unique_ptr<boost::asio::ssl::context> tls;
  std::shared_ptr<AddressCounts> counts;
  // Accepting pauses briefly when the process is out of descriptors.
  boost::asio::steady_timer retry;
};

}  // namespace velmora::host
