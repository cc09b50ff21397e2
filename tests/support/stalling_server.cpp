/*
 * Serves one connection at a time on its own thread. serve() accepts, and converse() reads the
 * head and then body bytes up to readFirst_. It then waits in waitForResume() until resume() or
 * destruction. The flags and bodyBytes_ are shared with the test thread under mutex_, and changed_
 * wakes both sides. stalled_ and resumed_ are never cleared, so once resume() has been called, a
 * later request passes its stall point without waiting.
 */
#include "tests/support/stalling_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "tests/support/loopback_port.h"

namespace velmora::testing {
namespace {

// The Content-Length of a request head, in any letter case; 0 when none.
std::size_t ContentLength(std::string head) {
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // Offset 17 is the length of the CRLF-prefixed marker, so parsing starts right after the colon,
  // and stoull skips the space before the digits. The leading CRLF keeps the request line from
  // matching.
  return std::stoull(head.substr(at + 17));
}

}  // namespace

StallingServer::StallingServer(std::size_t readFirst, std::string reply)
    : readFirst_(readFirst), reply_(std::move(reply)) {
  listener_ = ListenOnLoopback(8, port_);
  thread_ = std::thread([this] { serve(); });
}

StallingServer::~StallingServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // This wakes a converse() parked in waitForResume(). The polling loops notice stopping_ within
  // one 100 ms poll.
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The thread is joined before the listener is closed, so it never polls a closed descriptor.
  thread_.join();
  ::close(listener_);
}

std::string StallingServer::origin() const { return "127.0.0.1:" + std::to_string(port_); }

bool StallingServer::waitUntilStalled() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return stalled_; });
}

void StallingServer::resume() {
  {
    std::lock_guard lock(mutex_);
    resumed_ = true;
  }
  changed_.notify_all();
}

std::size_t StallingServer::bodyBytesRead() const {
  std::lock_guard lock(mutex_);
  return bodyBytes_;
}

bool StallingServer::waitForResume() {
  std::unique_lock lock(mutex_);
  stalled_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return resumed_ || stopping_; });
  return !stopping_;
}

void StallingServer::serve() {
  for (;;) {
    // Polled, so that the server's end is seen even with no client.
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) < 0) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if ((waiting.revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // The connection is handled on this thread, so a second client waits unaccepted until this one
    // is closed.
    converse(connection);
    ::close(connection);
  }
}

void StallingServer::converse(int connection) {
  std::string received;
  char piece[64 * 1024];
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = 0;
  bool stalled = false;
  for (;;) {
    if (headEnd != std::string::npos) {
      const std::size_t body = received.size() - headEnd;
      if (body >= wanted) break;
      // With readFirst_ 100 and Content-Length 500, the server stalls once 100 body bytes are in.
      // An 80-byte body breaks out above and never stalls.
      if (!stalled && body >= readFirst_) {
        stalled = true;
        if (!waitForResume()) return;
      }
    }
    // Before the stall, each recv asks only for what is left up to readFirst_: with 30 of 100
    // read, it asks for 70. The kernel keeps the rest and the client blocks. The recv that
    // completes the head is unbounded and may already carry more.
    const std::size_t room = headEnd == std::string::npos || stalled
                                 ? sizeof piece
                                 : std::min(sizeof piece, readFirst_ - (received.size() - headEnd));
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 100) < 0) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (readable.revents == 0) continue;
    // This never asks for zero bytes, since recv would answer 0, which is read here as the client
    // closing.
    const ssize_t got = ::recv(connection, piece, std::max<std::size_t>(room, 1), 0);
    if (got <= 0) return;
    // Only the count of body bytes matters past the stall.
    received.append(piece, static_cast<std::size_t>(got));
    if (headEnd == std::string::npos) {
      const std::size_t at = received.find("\r\n\r\n");
      if (at == std::string::npos) continue;
      headEnd = at + 4;
      wanted = ContentLength(received.substr(0, headEnd));
    }
  }
  {
    std::lock_guard lock(mutex_);
    // This is set only when the whole body arrived. A stop or a closed client leaves the previous
    // count.
    bodyBytes_ = received.size() - headEnd;
  }
  std::string_view rest = reply_;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a write to a closed client into an error return instead of SIGPIPE, and
    // partial sends loop.
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace velmora::testing
