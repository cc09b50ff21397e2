#include "tests/support/scripted_server.h"

#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"

namespace velmora::testing {
namespace {

std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> TlsContext(const TlsIdentity& identity) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()),
                                                            SSL_CTX_free);
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context.get(), identity.certificateChain.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), identity.privateKey.c_str(), SSL_FILETYPE_PEM) !=
          1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    ERR_clear_error();
    throw std::runtime_error("the test server cannot use " + identity.certificateChain.string() +
                             " and " + identity.privateKey.string());
  }
  return context;
}

}  // namespace

// ---- ScriptedConnection ----

ScriptedConnection::ScriptedConnection(ScriptedServer& server, int fd, SSL_CTX* tls)
    : server_(server), fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (tls != nullptr) {
    ssl_.reset(SSL_new(tls));
    if (ssl_) SSL_set_fd(ssl_.get(), fd_);
  }
}

ScriptedConnection::~ScriptedConnection() {
  ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

bool ScriptedConnection::stopping() const {
  std::lock_guard lock(server_.mutex_);
  return server_.stopping_;
}

void ScriptedConnection::peerClosed() {
  if (peerClosed_ || stopping()) return;
  peerClosed_ = true;
  std::lock_guard lock(server_.mutex_);
  ++server_.closedByClient_;
}

bool ScriptedConnection::handshake() {
  if (!ssl_) return true;
  if (SSL_accept(ssl_.get()) == 1) return true;
  // The client refusing the certificate ends up here, as it should.
  ERR_clear_error();
  failed_ = true;
  return false;
}

bool ScriptedConnection::receive(std::size_t most) {
  if (failed_ || peerClosed_) return false;
  char buffer[64 * 1024];
  const std::size_t room = std::min(most, sizeof buffer);
  for (;;) {
    if (ssl_) {
      const int got = SSL_read(ssl_.get(), buffer, static_cast<int>(room));
      if (got > 0) {
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
      }
      ERR_clear_error();
    } else {
      const ssize_t got = ::recv(fd_, buffer, room, 0);
      if (got > 0) {
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
    }
    // A client that hangs up between requests is no news: only one that
    // leaves while a script holds or sends counts as closing early.
    failed_ = true;
    return false;
  }
}

std::optional<std::string> ScriptedConnection::readRequestHoldingAfter(std::size_t bodyBytes) {
  std::size_t headEnd;
  while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!receive(SIZE_MAX)) return std::nullopt;
  }
  const std::size_t headSize = headEnd + 4;
  const std::size_t whole =
      headSize + ContentLengthOf(std::string_view(pending_).substr(0, headSize));
  const std::size_t holdAt = whole - headSize <= bodyBytes ? whole : headSize + bodyBytes;
  bool held = bodyBytes == SIZE_MAX;  // a plain read never holds
  for (;;) {
    if (!held && pending_.size() >= holdAt) {
      held = true;
      if (!waitWhileHeld()) return std::nullopt;
    }
    if (pending_.size() >= whole) break;
    const std::size_t limit = held ? whole : holdAt;
    if (!receive(limit - pending_.size())) return std::nullopt;
  }
  std::string request = pending_.substr(0, whole);
  pending_.erase(0, whole);
  std::lock_guard lock(server_.mutex_);
  server_.requests_.push_back(request);
  return request;
}

std::optional<std::string> ScriptedConnection::readRequest() {
  return readRequestHoldingAfter(SIZE_MAX);
}

bool ScriptedConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (failed_ || stopping()) return false;
    ssize_t sent;
    if (ssl_) {
      const int most = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
      sent = SSL_write(ssl_.get(), bytes.data(), most);
      if (sent <= 0) ERR_clear_error();
    } else {
      sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
    }
    if (sent <= 0) {
      failed_ = true;
      peerClosed();
      return false;
    }
    server_.bytesSent_ += static_cast<std::size_t>(sent);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool ScriptedConnection::pause(std::optional<std::chrono::milliseconds> wait) {
  const auto until = std::chrono::steady_clock::now() + wait.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int timeout = -1;
    if (wait) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return !stopping();
      timeout = static_cast<int>(left.count());
    }
    // Only a hang-up wakes this on the connection, not bytes the client
    // goes on sending: those wait in the socket, as held bytes should.
    pollfd watch[] = {{fd_, POLLRDHUP, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(watch, 2, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (stopping()) return false;
    if (watch[0].revents != 0) {
      peerClosed();
      return false;
    }
    if (watch[1].revents != 0) {
      eventfd_t ignored;
      (void)::eventfd_read(wake_, &ignored);
      return true;  // the caller looks again at what it waits for
    }
  }
}

bool ScriptedConnection::trickle(std::string_view bytes, std::chrono::milliseconds gap) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      const auto until = std::chrono::steady_clock::now() + gap;
      while (std::chrono::steady_clock::now() < until) {
        if (!pause(std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()))) {
          return false;
        }
      }
    }
    if (!send(bytes.substr(i, 1))) return false;
  }
  return true;
}

bool ScriptedConnection::waitWhileHeld() {
  {
    std::lock_guard lock(server_.mutex_);
    if (server_.stopping_) return false;
    if (!server_.holding_) return true;
    ++server_.holdsBegun_;
  }
  server_.changed_.notify_all();
  for (;;) {
    {
      std::lock_guard lock(server_.mutex_);
      if (server_.stopping_) return false;
      if (!server_.holding_) return true;
    }
    if (!pause(std::nullopt)) return false;
  }
}

bool ScriptedConnection::waitForPeerClose() {
  for (;;) {
    pollfd watch[] = {{fd_, POLLIN | POLLRDHUP, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(watch, 2, -1);
    if (ready < 0 && errno != EINTR) return false;
    if (stopping()) return false;
    if (watch[1].revents != 0) {
      eventfd_t ignored;
      (void)::eventfd_read(wake_, &ignored);
    }
    if (watch[0].revents != 0) {
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        peerClosed();
        return !stopping();
      }
    }
  }
}

// ---- ScriptedServer ----

ScriptedServer::ScriptedServer(std::vector<std::string> replies) : ScriptedServer(AnswerInTurn()) {
  script(std::move(replies));
}

ScriptedServer::ScriptedServer(Script script, std::optional<TlsIdentity> tls)
    : script_(std::move(script)) {
  if (tls) tls_ = TlsContext(*tls);
  listener_ = ListenOnLoopback(16, port_);
  acceptor_ = std::thread([this] { acceptConnections(); });
}

ScriptedServer::~ScriptedServer() { stop(); }

std::string ScriptedServer::origin() const { return "127.0.0.1:" + std::to_string(port_); }

void ScriptedServer::script(std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
  served_ = 0;
}

std::string ScriptedServer::nextReply() {
  std::lock_guard lock(mutex_);
  if (replies_.empty()) return HttpReply("HTTP/1.1 204 No Content", {});
  const std::size_t index = std::min(served_, replies_.size() - 1);
  ++served_;
  return replies_[index];
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t ScriptedServer::closedByClient() const {
  std::lock_guard lock(mutex_);
  return closedByClient_;
}

void ScriptedServer::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void ScriptedServer::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  wakeAllLocked();
}

bool ScriptedServer::waitUntilHeld(std::size_t count, std::chrono::seconds guard) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, guard, [&] { return holdsBegun_ >= count; });
}

void ScriptedServer::wakeAllLocked() {
  for (const auto& connection : connections_) {
    (void)::eventfd_write(connection->wake_, 1);
  }
}

void ScriptedServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
    // Every blocked read or write of a conversation fails now, and every
    // wait wakes and sees the server stopping.
    for (const auto& connection : connections_) ::shutdown(connection->fd_, SHUT_RDWR);
    wakeAllLocked();
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // No conversation starts now; the vector no longer changes.
  for (std::thread& conversation : conversations_) conversation.join();
  connections_.clear();
}

void ScriptedServer::acceptConnections() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0) return;  // the listener was shut down
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    connections_.push_back(
        std::unique_ptr<ScriptedConnection>(new ScriptedConnection(*this, fd, tls_.get())));
    ScriptedConnection& connection = *connections_.back();
    conversations_.emplace_back([this, &connection] { converse(connection); });
  }
}

void ScriptedServer::converse(ScriptedConnection& connection) {
  // A write to a peer that has gone must fail, not raise SIGPIPE: TLS
  // writes cannot pass MSG_NOSIGNAL, so the signal is blocked for this
  // thread, where it stays pending and dies with it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  if (connection.handshake()) {
    script_(connection);
    if (connection.ssl_ && !connection.failed_ && !connection.stopping()) {
      (void)SSL_shutdown(connection.ssl_.get());
      ERR_clear_error();
    }
  }
  // The peer sees the end at once; the descriptor stays open until the
  // server ends, so that its number cannot be reused under a shutdown.
  ::shutdown(connection.fd_, SHUT_RDWR);
}

// ---- scripts ----

ScriptedServer::Script AnswerInTurn() {
  return [](ScriptedConnection& connection) {
    while (const auto request = connection.readRequest()) {
      if (!connection.waitWhileHeld()) return;
      if (!connection.send(connection.server().nextReply()) || ClosesAfterReply(*request)) {
        return;
      }
    }
  };
}

ScriptedServer::Script AnswerOnce(std::string bytes) {
  return [bytes = std::move(bytes)](ScriptedConnection& connection) {
    if (connection.readRequest()) (void)connection.send(bytes);
  };
}

ScriptedServer::Script Silent() {
  return [](ScriptedConnection& connection) {
    if (connection.readRequest()) (void)connection.waitForPeerClose();
  };
}

ScriptedServer::Script Trickle(std::string head, std::chrono::milliseconds gap) {
  return [head = std::move(head), gap](ScriptedConnection& connection) {
    if (!connection.readRequest() || !connection.send(head)) return;
    const std::string endless(1 << 20, 'x');
    while (connection.trickle(endless, gap)) {
    }
  };
}

ScriptedServer::Script Flood(std::string head) {
  return [head = std::move(head)](ScriptedConnection& connection) {
    if (!connection.readRequest() || !connection.send(head)) return;
    const std::string piece(256 * 1024, '\0');
    while (connection.send(piece)) {
    }
  };
}

ScriptedServer::Script StallBodyAfter(std::size_t bodyBytes, std::string reply) {
  return [bodyBytes, reply = std::move(reply)](ScriptedConnection& connection) {
    if (connection.readRequestHoldingAfter(bodyBytes)) (void)connection.send(reply);
  };
}

}  // namespace velmora::testing
