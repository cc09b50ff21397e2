#include "host/server/connection.h"

#include <boost/asio/dispatch.hpp>

#include "host/server/socket_progress.h"

namespace velmora::host {

char* ReceiveBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kReceivePiece]);
  return buffer.get();
}

template <typename Stream>
void Connection<Stream>::run() {
  net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->begin(); });
}

template <typename Stream>
tcp::socket& Connection<Stream>::socket() {
  if constexpr (kIsTls<Stream>) {
    return stream_.next_layer();
  } else {
    return stream_;
  }
}

template <typename Stream>
void Connection<Stream>::begin() {
  error_code ignored;
  socket().non_blocking(true, ignored);
  socket().set_option(net::socket_base::send_buffer_size(kSendBuffer), ignored);
  arm(Clock::now() + limits_.headDeadline);
  if constexpr (kIsTls<Stream>) {
    stream_.async_handshake([self = this->shared_from_this()](error_code error) {
      if (error) return self->close();
      self->readHead();
    });
  } else {
    readHead();
  }
}

// The one deadline of the connection; moving it never extends a passed one.
// Moving it later only records the new time: the timer wakes at the
// earlier one and sleeps on from there. A connection moves its deadline
// with every piece it receives or sends, and reprogramming the system's
// timer each time cost more than the piece.
template <typename Stream>
void Connection<Stream>::arm(Clock::time_point deadline) {
  deadline_ = deadline;
  if (waiting_ && timer_.expiry() <= deadline) return;
  waitUntil(deadline);
}

template <typename Stream>
void Connection<Stream>::waitUntil(Clock::time_point when) {
  waiting_ = true;
  timer_.expires_at(when);  // an earlier wait ends as aborted
  timer_.async_wait([self = this->shared_from_this()](error_code error) {
    if (error == net::error::operation_aborted) return;
    self->waiting_ = false;
    if (self->deadline_ > Clock::now()) return self->waitUntil(self->deadline_);
    if (self->keptPace()) return self->waitUntil(self->deadline_);
    self->expired_ = true;
    error_code ignored;
    // A client too slow for its reply is reset, not closed: a close would
    // leave the unsent bytes with the kernel, for it to offer the client
    // for minutes more.
    if (self->pacing_) self->socket().set_option(net::socket_base::linger(true, 0), ignored);
    self->socket().close(ignored);
  });
}

template <typename Stream>
Clock::time_point Connection<Stream>::rateDeadline(Clock::time_point start,
                                                   std::uint64_t bytes) const {
  const auto allowed = std::chrono::milliseconds(bytes * 1000 / limits_.minBytesPerSecond);
  return start + limits_.rateGrace + allowed;
}

template <typename Stream>
bool Connection<Stream>::keptPace() {
  if (!pacing_) return false;
  const std::optional<std::uint64_t> acked = BytesAcked(socket().native_handle());
  if (!acked) return false;
  const std::uint64_t needed =
      limits_.minBytesPerSecond * static_cast<std::uint64_t>(limits_.rateGrace.count()) / 1000;
  if (!firstWindow_ && *acked - windowAcked_ < needed) return false;
  firstWindow_ = false;
  windowAcked_ = *acked;
  deadline_ = Clock::now() + limits_.rateGrace;
  return true;
}

template <typename Stream>
void Connection<Stream>::close() {
  error_code ignored;
  timer_.cancel();
  waiting_ = false;
  socket().shutdown(tcp::socket::shutdown_both, ignored);
  socket().close(ignored);
  // A body still coming from the store is not wanted: its source stops
  // now, not once whatever holds this connection lets go of it.
  reply_.stream.reset();
}

// The two kinds of connection, plain and TLS, get these parts here.
template void Connection<tcp::socket>::run();
template tcp::socket& Connection<tcp::socket>::socket();
template void Connection<tcp::socket>::begin();
template void Connection<tcp::socket>::arm(Clock::time_point);
template void Connection<tcp::socket>::waitUntil(Clock::time_point);
template Clock::time_point Connection<tcp::socket>::rateDeadline(Clock::time_point,
                                                                 std::uint64_t) const;
template bool Connection<tcp::socket>::keptPace();
template void Connection<tcp::socket>::close();
template void Connection<TlsSocket>::run();
template tcp::socket& Connection<TlsSocket>::socket();
template void Connection<TlsSocket>::begin();
template void Connection<TlsSocket>::arm(Clock::time_point);
template void Connection<TlsSocket>::waitUntil(Clock::time_point);
template Clock::time_point Connection<TlsSocket>::rateDeadline(Clock::time_point,
                                                               std::uint64_t) const;
template bool Connection<TlsSocket>::keptPace();
template void Connection<TlsSocket>::close();

}  // namespace velmora::host
