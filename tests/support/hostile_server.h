#pragma once

// The s3 tests still write their misbehaving store in the earlier terms of
// an answer given the connection after its request was read; other tests
// use tests/support/scripted_server.h directly. Goes once those tests do too.
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/scripted_server.h"

namespace velmora::testing {

class HostileConnection final {
 public:
  HostileConnection(ScriptedConnection& connection, std::string request)
      : connection_(connection), request_(std::move(request)) {}
  const std::string& request() const { return request_; }
  bool Send(std::string_view bytes) { return connection_.send(bytes); }

 private:
  ScriptedConnection& connection_;
  std::string request_;
};

class HostileServer final {
 public:
  using Answer = std::function<void(HostileConnection&)>;

  explicit HostileServer(Answer answer)
      : server_([answer = std::move(answer)](ScriptedConnection& connection) {
          if (auto request = connection.readRequest()) {
            HostileConnection hostile(connection, std::move(*request));
            answer(hostile);
          }
        }) {}

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

 private:
  ScriptedServer server_;
};

}  // namespace velmora::testing
