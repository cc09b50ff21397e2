#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

// A bare HTTP server on 127.0.0.1 that records every request byte for byte
// and answers each with the next scripted reply (the last one repeats).
// Each connection has a thread of its own, so a stray idle connection cannot
// hold up the test's requests; several requests may come on one connection,
// which closes when a request asks for it or, as HTTP/1.0 has it, does not
// ask to be kept alive. Closing right after a reply is also how a reply is
// cut off: script one whose body is shorter than its Content-Length.
// Replies can be held back, so that a test sees its client waiting for one.
class CaptureServer final {
 public:
  explicit CaptureServer(std::vector<std::string> replies = {});
  ~CaptureServer();
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string origin() const;
  // Replaces the script; for replies that must name the server's own port.
  void script(std::vector<std::string> replies);
  // Each request received so far, head and body.
  std::vector<std::string> requests() const;
  // How many connections the server has accepted so far.
  std::size_t connectionCount() const;

  // From now on each reply waits, after its request is recorded, until
  // releaseReplies(). A reply still held when the server ends is not sent.
  void holdReplies();
  // Sends the held replies and stops holding.
  void releaseReplies();

 private:
  void serve();
  void converse(int connection);
  void exchangeRequests(int connection);
  // With mutex_ held.
  std::string nextReplyLocked();

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> replies_;
  std::size_t served_ = 0;
  bool holding_ = false;
  bool stopping_ = false;
  std::condition_variable released_;
  std::vector<std::string> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> conversations_;
  std::thread thread_;
};

// A whole reply: status line, the given header lines, a Content-Length line
// and the body.
std::string HttpReply(std::string_view statusLine, const std::vector<std::string>& headerLines,
                      std::string_view body = {});

// A loopback port that nothing listens on, at least for the moment.
int UnusedPort();

}  // namespace velmora::testing
