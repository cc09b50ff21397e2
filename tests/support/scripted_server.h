#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

class ScriptedServer;

// The certificate chain and key, as PEM files, that a ScriptedServer speaks
// TLS with.
struct TlsIdentity {
  std::filesystem::path certificateChain;
  std::filesystem::path privateKey;
};

// One accepted connection, as its script sees it. Every step returns false
// (or nothing) once the peer has gone or the server stops, so that a script
// simply ends there.
class ScriptedConnection final {
 public:
  ScriptedConnection(const ScriptedConnection&) = delete;
  ScriptedConnection& operator=(const ScriptedConnection&) = delete;
  ~ScriptedConnection();

  // Reads one whole request, head and Content-Length body, and records it
  // with the server.
  std::optional<std::string> readRequest();
  // The same, but after the head and the first `bodyBytes` bytes of the body
  // it stops reading while the server holds (see ScriptedServer::hold), so
  // that a client sending more than the socket buffers hold is caught in the
  // middle of sending.
  std::optional<std::string> readRequestHoldingAfter(std::size_t bodyBytes);
  // Sends all of `bytes`.
  bool send(std::string_view bytes);
  // Sends `bytes` one at a time, `gap` apart; the pause ends at once when the
  // peer hangs up or the server stops.
  bool trickle(std::string_view bytes, std::chrono::milliseconds gap);
  // Waits while the server holds its connections (at once when it does not).
  bool waitWhileHeld();
  // Reads and drops whatever comes until the peer closes (true) or the server
  // stops (false).
  bool waitForPeerClose();

  ScriptedServer& server() { return server_; }

 private:
  friend class ScriptedServer;
  ScriptedConnection(ScriptedServer& server, int fd, SSL_CTX* tls);

  bool handshake();
  // Reads into `pending_` at most `most` bytes; false at the end.
  bool receive(std::size_t most);
  // Waits for the peer to close or the server to stop or let go, at most
  // `wait` when given; false when the peer closed or the server stops.
  bool pause(std::optional<std::chrono::milliseconds> wait);
  void peerClosed();
  bool stopping() const;

  ScriptedServer& server_;
  int fd_;
  int wake_;  // an eventfd the server signals on hold changes and stop
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
  std::string pending_;
  bool peerClosed_ = false;
  bool failed_ = false;
};

// One test server on a free 127.0.0.1 port, plain or TLS. Each connection
// has a thread of its own that runs the server's script; the script decides
// what to read, answer, withhold or break. Stopping (the destructor) is
// immediate: it closes the listener and every connection, ends every wait
// and joins the threads, whatever the scripts were doing.
class ScriptedServer final {
 public:
  using Script = std::function<void(ScriptedConnection&)>;

  // Answers every request in turn from `replies` (see AnswerInTurn).
  explicit ScriptedServer(std::vector<std::string> replies = {});
  explicit ScriptedServer(Script script, std::optional<TlsIdentity> tls = std::nullopt);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string origin() const;

  // The replies that the replying scripts give in turn, the last one
  // repeating; none gives "204 No Content". For replies that must name the
  // server's own port.
  void script(std::vector<std::string> replies);
  std::string nextReply();

  // Each request read so far, head and body.
  std::vector<std::string> requests() const;
  // How many connections were accepted so far.
  std::size_t connectionCount() const;
  // How many connections the client closed while a script still held or
  // sent on them.
  std::size_t closedByClient() const;
  std::size_t bytesSent() const { return bytesSent_.load(); }

  // From now on waitWhileHeld() waits, until release(). A reply still held
  // when the server stops is not sent.
  void hold();
  void release();
  // Waits until `count` waits have begun under hold(); false when the guard,
  // there only to end a hang, runs out first.
  bool waitUntilHeld(std::size_t count = 1, std::chrono::seconds guard = std::chrono::seconds(60));

  // Ends every connection and joins every thread; the destructor does it too.
  void stop();

 private:
  friend class ScriptedConnection;
  void acceptConnections();
  void converse(ScriptedConnection& connection);
  void wakeAllLocked();

  Script script_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_{nullptr, SSL_CTX_free};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> bytesSent_{0};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool stopped_ = false;
  bool holding_ = false;
  std::size_t holdsBegun_ = 0;
  std::size_t accepted_ = 0;
  std::size_t closedByClient_ = 0;
  std::vector<std::string> replies_;
  std::size_t served_ = 0;
  std::vector<std::string> requests_;
  std::vector<std::unique_ptr<ScriptedConnection>> connections_;
  std::vector<std::thread> conversations_;
  std::thread acceptor_;
};

// Scripts for ScriptedServer.

// Reads request after request on one connection and answers each with the
// server's next reply; the connection closes when a request asks for it or,
// as HTTP/1.0 has it, does not ask to be kept alive. Closing right after a
// reply is also how a reply is cut off: script one whose body is shorter than
// its Content-Length. Under hold() each reply waits for release().
ScriptedServer::Script AnswerInTurn();
// Reads the request and answers `bytes`, then closes.
ScriptedServer::Script AnswerOnce(std::string bytes);
// Reads the request and never answers, until the client hangs up.
ScriptedServer::Script Silent();
// Sends `head`, then a body byte every `gap` for as long as the client
// listens.
ScriptedServer::Script Trickle(std::string head, std::chrono::milliseconds gap);
// Sends `head`, then zero bytes in large pieces for as long as the client
// takes them.
ScriptedServer::Script Flood(std::string head);
// Reads the head and the first `bodyBytes` of the body, waits while held,
// reads the rest and answers `reply`, then closes.
ScriptedServer::Script StallBodyAfter(std::size_t bodyBytes, std::string reply);

}  // namespace velmora::testing
