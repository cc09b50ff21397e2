#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::testing {

// A bare HTTP server on 127.0.0.1, for one request at a time, that stops
// reading a request's body after its first `readFirst` bytes until
// resume(): a client posting more than the socket buffers hold is then
// caught in the middle of sending, for as long as the test needs. After
// resume() it reads the rest of the body (by Content-Length), answers
// `reply` and closes. Stops every wait when it goes.
class StallingServer final {
 public:
  StallingServer(std::size_t readFirst, std::string reply);
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  std::string origin() const;  // "127.0.0.1:PORT"
  // Waits until a request's body has stalled; false when the 60 s guard,
  // there only to end a hang, runs out first.
  bool waitUntilStalled();
  // Reads on and answers.
  void resume();
  // How many body bytes the last request had when it was answered.
  std::size_t bodyBytesRead() const;

 private:
  void serve();
  void converse(int connection);
  // Waits while `holding` and the server runs; false once it stops.
  bool waitForResume();

  std::size_t readFirst_;
  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool resumed_ = false;
  bool stopping_ = false;
  std::size_t bodyBytes_ = 0;
  std::thread thread_;
};

}  // namespace velmora::testing
