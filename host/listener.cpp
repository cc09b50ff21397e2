#include "host/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace velmora::host {

namespace {

std::string JsonEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
  }
  return escaped;
}

}  // namespace

int BindListener(httplib::Server& server, const Endpoint& endpoint, const char* role) {
  // The library's default adds SO_REUSEPORT, which would let a second host
  // share the port and silently take half the requests. SO_REUSEADDR alone
  // still allows a quick restart while old connections linger.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  errno = 0;
  int port = endpoint.port;
  if (endpoint.port == 0) {
    port = server.bind_to_any_port(endpoint.host);
  } else if (!server.bind_to_port(endpoint.host, endpoint.port)) {
    port = -1;
  }
  if (port <= 0) {
    const int error = errno;
    std::string reason = error != 0 ? std::generic_category().message(error)
                                    : "the address is unknown or not available";
    if (error == EADDRINUSE) reason += " (is another velmora-host running?)";
    throw ListenError(std::string("cannot listen for ") + role + " on " + endpoint.authority() +
                      ": " + reason);
  }
  return port;
}

std::string JsonError(const std::string& message) {
  return "{\"error\": \"" + JsonEscaped(message) + "\"}\n";
}

void SetErrorBodies(httplib::Server& server, bool json) {
  const httplib::Server::HandlerWithResponse handler = [json](const httplib::Request&,
                                                              httplib::Response& response) {
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string message = "request refused";
    if (response.status == 400) message = "malformed request";
    if (response.status == 404) message = "no such picture or page";
    if (response.status == 405) message = "method not allowed here";
    if (response.status == 413) message = "the picture is larger than this host accepts";
    if (response.status == 414) message = "request target too long";
    if (response.status >= 500) message = "internal error";
    if (json) {
      response.set_content(JsonError(message), "application/json");
    } else {
      response.set_content(message + "\n", "text/plain; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(handler);
}

}  // namespace velmora::host
