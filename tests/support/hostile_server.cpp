#include "tests/support/hostile_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/loopback_port.h"

namespace velmora::testing {

namespace {

std::size_t ContentLength(const std::string& head) {
  std::string lowered = head;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lowered.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoull(head.c_str() + at + 17, nullptr, 10);
}

// Reads one request, head and body; empty when the peer went first.
std::string ReadRequest(int fd) {
  std::string received;
  char buffer[65536];
  std::size_t headEnd;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    received.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t whole = headEnd + 4 + ContentLength(received.substr(0, headEnd + 4));
  while (received.size() < whole) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

}  // namespace

bool HostileConnection::stopping() const { return server_.stopping_.load(); }

void HostileConnection::clientClosed() {
  if (stopping() || clientClosed_) return;
  clientClosed_ = true;
  ++server_.closedByClient_;
}

bool HostileConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping()) return false;
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      clientClosed();
      return false;
    }
    server_.bytesSent_ += static_cast<std::size_t>(sent);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool HostileConnection::WaitForPeerClose() {
  char buffer[4096];
  for (;;) {
    if (stopping()) return false;
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, 100) <= 0) continue;
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      clientClosed();
      return !stopping();
    }
  }
}

bool HostileConnection::Pause(std::chrono::milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping()) return false;
    // A client that has hung up is seen at once, not at the next send.
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, 10) > 0) {
      char byte;
      if (::recv(fd_, &byte, 1, MSG_PEEK) <= 0) {
        clientClosed();
        return false;
      }
    }
  }
  return !stopping();
}

HostileServer::HostileServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = ListenOnLoopback(16, port_);
  thread_ = std::thread([this] { serve(); });
}

HostileServer::~HostileServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  {
    std::lock_guard lock(mutex_);
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& conversation : conversations_) conversation.join();
  for (const int fd : connections_) ::close(fd);
}

std::string HostileServer::origin() const { return "127.0.0.1:" + std::to_string(port_); }

void HostileServer::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    conversations_.emplace_back([this, fd] { converse(fd); });
  }
}

void HostileServer::converse(int fd) {
  std::string request = ReadRequest(fd);
  if (request.empty()) return;
  ++requests_;
  HostileConnection connection(fd, std::move(request), *this);
  answer_(connection);
  ::shutdown(fd, SHUT_RDWR);
}

HostileServer::Answer HostileServer::Hold() {
  return [](HostileConnection& connection) {
    (void)connection.WaitForPeerClose();
  };
}

HostileServer::Answer HostileServer::Trickle(std::string head, std::chrono::milliseconds gap) {
  return [head, gap](HostileConnection& connection) {
    if (!connection.Send(head)) return;
    while (connection.Pause(gap) && connection.Send("x")) {
    }
  };
}

HostileServer::Answer HostileServer::Flood(std::string head) {
  return [head](HostileConnection& connection) {
    if (!connection.Send(head)) return;
    const std::string piece(256 * 1024, '\0');
    while (connection.Send(piece)) {
    }
  };
}

}  // namespace velmora::testing
