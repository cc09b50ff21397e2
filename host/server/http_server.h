#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/server/connection_limits.h"
#include "host/server/endpoint.h"
#include "host/server/exchange.h"
#include "host/tls/certificates.h"

namespace velmora::host {

// Everything the listeners need from the network: accepting, TLS, reading
// heads and bodies, writing replies, deadlines. A few threads, each with
// its own event loop, share the connections of both listeners.
class HttpServer final {
 public:
  explicit HttpServer(ConnectionLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds a listener (plain HTTP when `tls` is null) and returns its port,
  // the one the system chose for port 0. `role` names it in errors and in the
  // request log. The handler must outlive the server. Throws ListenError.
  int listen(const Endpoint& endpoint, const std::string& role, RequestHandler& handler,
             const TlsFiles* tls);
  // Serves on `threads` threads until stop().
  void start(unsigned threads);
  // Stops accepting and serving, and waits for the threads. Work that a
  // handler still holds may post its answers afterwards; they are dropped.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::host
