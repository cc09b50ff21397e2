#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velmora::host {

// What a client may take of the host. A slow or idle client loses its
// connection; it never holds a thread.
struct ConnectionLimits {
  // From accepting a connection (or ending the previous reply on it) to the
  // last byte of the request head, TLS handshake included. Trickling bytes
  // does not extend it, and an idle kept-alive connection ends with it.
  std::chrono::milliseconds headDeadline{std::chrono::seconds(10)};
  // Bodies both ways: after a grace period, the bytes so far must keep up
  // with this many bytes a second. A reply is judged by what the client has
  // taken (acknowledged), window by window: after the first rateGrace, each
  // further rateGrace must carry minBytesPerSecond * rateGrace, so a burst
  // into the client's buffers buys one window, not minutes.
  std::chrono::milliseconds rateGrace{std::chrono::seconds(10)};
  std::uint64_t minBytesPerSecond = 4096;
  // From the end of a request (its body included) to the start of its
  // reply, while the listener works on it (a disk flush, the object store,
  // with its retries).
  std::chrono::milliseconds answerDeadline{std::chrono::seconds(90)};
  // The request line and header fields together; more is answered 431.
  std::size_t headerLimit = 64 * 1024;
  // Open connections from one address on one listener; more are closed as
  // soon as they are accepted.
  std::size_t perAddress = 32;
};

}  // namespace velmora::host
