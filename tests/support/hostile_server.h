#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

// One accepted connection of a HostileServer, as its answer sees it.
class HostileServer;

class HostileConnection final {
 public:
  HostileConnection(int fd, std::string request, HostileServer& server)
      : fd_(fd), request_(std::move(request)), server_(server) {}

  const std::string& request() const { return request_; }
  // Sends all of `bytes`; false once the peer has gone or the server stops.
  bool Send(std::string_view bytes);
  // Waits until the peer closes its end (true) or the server stops (false).
  bool WaitForPeerClose();
  // Sleeps, or returns false at once when the server stops meanwhile.
  bool Pause(std::chrono::milliseconds length);

 private:
  bool stopping() const;
  void clientClosed();

  int fd_;
  std::string request_;
  HostileServer& server_;
  bool clientClosed_ = false;
};

// A bare HTTP server on 127.0.0.1 that misbehaves on purpose: each connection
// has a thread of its own, its request is read whole (head and
// Content-Length body), and then `answer` does what it likes with it. Stops
// every answer when it goes, so no test can hang on its own server.
class HostileServer final {
 public:
  using Answer = std::function<void(HostileConnection&)>;

  explicit HostileServer(Answer answer);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // "127.0.0.1:PORT"
  // How many requests arrived, and how many connections the client closed
  // while an answer was still holding or sending.
  int requests() const { return requests_.load(); }
  int closedByClient() const { return closedByClient_.load(); }
  std::size_t bytesSent() const { return bytesSent_.load(); }

  // Answers that no well-behaved server gives.
  // Reads the request and never answers.
  static Answer Hold();
  // Sends `head`, then the body one byte at a time, a byte every `gap`,
  // for as long as the client listens.
  static Answer Trickle(std::string head, std::chrono::milliseconds gap);
  // Sends `head`, then zero bytes in large pieces for as long as the client
  // takes them.
  static Answer Flood(std::string head);

 private:
  friend class HostileConnection;
  void serve();
  void converse(int fd);

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> closedByClient_{0};
  std::atomic<std::size_t> bytesSent_{0};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> conversations_;
  std::thread thread_;
};

}  // namespace velmora::testing
