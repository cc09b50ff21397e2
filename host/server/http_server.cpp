// Accepts connections on the listeners and spreads them over the event
// loops, one per thread; each connection then lives in connection.h.
#include "host/server/http_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/server/address_key.h"
#include "host/server/asio_transfer_loop.h"
#include "host/server/connection.h"
#include "host/server/listen_sockets.h"
#include "host/server/listener.h"
#include "host/server/listening.h"
#include "host/server/tls_context.h"

namespace velmora::host {

struct HttpServer::Impl {
  explicit Impl(ConnectionLimits limits) : limits(limits) {
    transferLoops.push_back(MakeTransferLoop(io));
  }

  void accept(Listener& listener, tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &listener, &acceptor](error_code error, tcp::socket socket) {
      if (error == net::error::operation_aborted || !acceptor.is_open()) return;
      if (error) {
        // Mostly EMFILE: nothing frees up by retrying at once.
        listener.retry.expires_after(std::chrono::milliseconds(50));
        listener.retry.async_wait([this, &listener, &acceptor](error_code waitError) {
          if (!waitError) accept(listener, acceptor);
        });
        return;
      }
      launch(listener, std::move(socket));
      accept(listener, acceptor);
    });
  }

  void launch(Listener& listener, tcp::socket socket) {
    error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) return;
    std::string address = AddressKey(remote.address());
    if (!listener.counts->enter(address)) return;  // the socket closes here
    auto slot = std::make_unique<AddressSlot>(listener.counts, std::move(address));
    socket.set_option(tcp::no_delay(true), error);
    const std::size_t turn = quietestLoop();
    if (turn != 0) {
      // Moved to the other loop's thread: its descriptor changes hands.
      const int fd = socket.release(error);
      if (error) return;
      tcp::socket moved(*loops[turn - 1]);
      moved.assign(remote.protocol(), fd, error);
      if (error) {
        ::close(fd);
        return;
      }
      socket = std::move(moved);
    }
    auto share = std::make_unique<LoopShare>(loads[turn], *transferLoops[turn]);
    if (listener.tls) {
      std::make_shared<Connection<TlsSocket>>(
          listener, limits, TlsSocket(std::move(socket), listener.tls->native_handle()),
          std::move(slot), std::move(share))
          ->run();
    } else {
      std::make_shared<Connection<tcp::socket>>(listener, limits, std::move(socket),
                                                std::move(slot), std::move(share))
          ->run();
    }
  }

  // Each connection stays on one loop for its life: the one with the
  // fewest open connections when it comes, the accepting loop (0) on a tie,
  // so that a lone client is served without a hand-over between threads.
  std::size_t quietestLoop() const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < loads.size(); ++i) {
      if (loads[i]->load() < loads[best]->load()) best = i;
    }
    return best;
  }

  ConnectionLimits limits;
  // One event loop per thread, like one worker process each: a loop shared
  // by threads hands every completion from one thread to another, and on
  // loopback those wake-ups cost more than serving the request.
  net::io_context io{1};
  std::vector<std::unique_ptr<Listener>> listeners;
  // The loops besides `io`, kept busy by their guards until stop().
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  // Open connections per loop, `io` first.
  std::vector<std::shared_ptr<std::atomic<std::size_t>>> loads{
      std::make_shared<std::atomic<std::size_t>>(0)};
  // Each loop's transfers, `io` first; they go before the loops do.
  std::vector<std::unique_ptr<TransferLoop>> transferLoops;
  std::vector<std::thread> threads;
  bool stopped = false;
};

HttpServer::HttpServer(ConnectionLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() { stop(); }

int HttpServer::listen(const Endpoint& endpoint, const std::string& role, RequestHandler& handler,
                       const TlsFiles* tls) {
  auto listener = std::make_unique<Listener>(impl_->io, role, handler, impl_->limits.perAddress);
  if (tls) listener->tls = MakeTlsContext(*tls);
  const auto endpoints = Resolve(impl_->io, endpoint, role);
  error_code error;
  // A free port of one family may be taken in the other; try a few.
  for (int attempt = 0; attempt < (endpoint.port == 0 ? 8 : 1); ++attempt) {
    error = BindAll(impl_->io, endpoints, listener->acceptors);
    if (!error) break;
  }
  if (error) {
    std::string reason = error.message();
    if (error == net::error::address_in_use) reason += " (is another velmora-host running?)";
    throw ListenError("cannot listen for " + role + " on " + endpoint.authority() + ": " + reason);
  }
  const int port = listener->acceptors.front().local_endpoint().port();
  impl_->listeners.push_back(std::move(listener));
  return port;
}

void HttpServer::start(unsigned threads) {
  for (auto& listener : impl_->listeners) {
    for (auto& acceptor : listener->acceptors) impl_->accept(*listener, acceptor);
  }
  for (unsigned i = 1; i < std::max(1u, threads); ++i) {
    impl_->loops.push_back(std::make_unique<net::io_context>(1));
    impl_->guards.push_back(net::make_work_guard(*impl_->loops.back()));
    impl_->loads.push_back(std::make_shared<std::atomic<std::size_t>>(0));
    impl_->transferLoops.push_back(MakeTransferLoop(*impl_->loops.back()));
  }
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    net::io_context& loop = i == 0 ? impl_->io : *impl_->loops[i - 1];
    impl_->threads.emplace_back([&loop] {
      for (;;) {
        try {
          loop.run();
          return;
        } catch (const std::exception& failure) {
          // A handler that throws ends its request, never the host.
          std::fprintf(stderr, "velmora-host: %s\n", failure.what());
        }
      }
    });
  }
}

void HttpServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  for (auto& loop : impl_->loops) loop->stop();
  for (std::thread& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

}  // namespace velmora::host
