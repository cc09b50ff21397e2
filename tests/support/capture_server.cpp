#include "tests/support/capture_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/loopback_port.h"

namespace velmora::testing {
namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// The value of a header in a request head, by name in any letter case.
std::string HeadValue(std::string_view head, std::string_view name) {
  const std::string lowered = Lowered(head);
  const std::string wanted = "\r\n" + Lowered(name) + ":";
  const std::size_t at = lowered.find(wanted);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t start = at + wanted.size();
  const std::size_t end = lowered.find("\r\n", start);
  std::string value(head.substr(start, end - start));
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

// HTTP/1.1 keeps a connection unless the request says "close"; HTTP/1.0
// ends it after the reply unless the request asks to keep it alive.
bool ClosesAfterReply(std::string_view head) {
  const std::string connection = Lowered(HeadValue(head, "Connection"));
  const std::string_view requestLine = head.substr(0, head.find("\r\n"));
  if (requestLine.ends_with(" HTTP/1.0")) {
    return connection != "keep-alive";
  }
  return connection == "close";
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

CaptureServer::CaptureServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
  listener_ = ListenOnLoopback(8, port_);
  thread_ = std::thread([this] { serve(); });
}

CaptureServer::~CaptureServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  // No new conversation can start now; end the ones still open.
  {
    std::lock_guard lock(mutex_);
    for (const int connection : connections_) {
      ::shutdown(connection, SHUT_RDWR);
    }
  }
  for (std::thread& conversation : conversations_) {
    conversation.join();
  }
  for (const int connection : connections_) {
    ::close(connection);
  }
}

std::string CaptureServer::origin() const { return "127.0.0.1:" + std::to_string(port_); }

void CaptureServer::script(std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
  served_ = 0;
}

std::vector<std::string> CaptureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t CaptureServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void CaptureServer::holdReplies() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void CaptureServer::releaseReplies() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

std::string CaptureServer::nextReplyLocked() {
  if (replies_.empty()) {
    return HttpReply("HTTP/1.1 204 No Content", {});
  }
  const std::size_t index = std::min(served_, replies_.size() - 1);
  ++served_;
  return replies_[index];
}

void CaptureServer::serve() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0 && (errno == EINTR || errno == ECONNABORTED)) {
      continue;
    }
    if (connection < 0) {
      return;  // shut down
    }
    // Only this thread adds conversations, and the destructor reads them
    // after joining it.
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    conversations_.emplace_back([this, connection] { converse(connection); });
  }
}

void CaptureServer::converse(int connection) {
  exchangeRequests(connection);
  // The peer sees the end at once; the descriptor itself stays open until
  // the destructor, so that its number cannot be reused under a shutdown.
  ::shutdown(connection, SHUT_RDWR);
}

void CaptureServer::exchangeRequests(int connection) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    std::size_t headEnd = pending.find("\r\n\r\n");
    while (headEnd == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) {
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
      headEnd = pending.find("\r\n\r\n");
    }
    const std::string head = pending.substr(0, headEnd + 4);
    const std::size_t bodyLength =
        std::strtoull(HeadValue(head, "Content-Length").c_str(), nullptr, 10);
    while (pending.size() < head.size() + bodyLength) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) {
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string request = pending.substr(0, head.size() + bodyLength);
    pending.erase(0, request.size());
    std::string reply;
    {
      std::unique_lock lock(mutex_);
      requests_.push_back(request);
      released_.wait(lock, [this] { return !holding_ || stopping_; });
      if (holding_) {
        return;  // the server is ending with this reply still held
      }
      reply = nextReplyLocked();
    }
    if (!SendAll(connection, reply) || ClosesAfterReply(head)) {
      return;
    }
  }
}

std::string HttpReply(std::string_view statusLine, const std::vector<std::string>& headerLines,
                      std::string_view body) {
  std::string reply(statusLine);
  reply += "\r\n";
  for (const std::string& line : headerLines) {
    reply += line + "\r\n";
  }
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  reply += body;
  return reply;
}

int UnusedPort() {
  int port = 0;
  const int fd = BindLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace velmora::testing
