#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>

#include "host/server/connection.h"
#include "host/server/reply_head.h"
#include "host/server/request_log.h"

namespace velmora::host {

template <typename Stream>
void Connection<Stream>::send(Reply reply) {
  if (replying_) return;
  replying_ = true;
  exchange_.reset();
  reply_ = std::move(reply);
  if (bodyUnread_) keepAlive_ = false;
  const std::string head = HeadOf(reply_, keepAlive_, head_.version);
  const bool withBody = !reply_.headOnly && reply_.bodySize() > 0;
  replyStart_ = Clock::now();
  sent_ = 0;
  // From here the deadline is the pace the client takes the reply at
  // (keptPace), not what the kernel accepted: it accepts a send buffer and
  // more at once, whether the client reads or not.
  pacing_ = true;
  firstWindow_ = true;
  arm(replyStart_ + limits_.rateGrace);
  if (withBody && reply_.file) {
    pieceBuffer_.reset(new char[kSendPiece]);
    std::memcpy(pieceBuffer_.get(), head.data(), std::min(head.size(), kHeadRoom));
    return sendPiece(std::min(head.size(), kHeadRoom));
  }
  if (withBody && reply_.stream) {
    out_ = head;
    return net::async_write(stream_, net::buffer(out_),
                            [self = this->shared_from_this()](error_code error, std::size_t) {
                              if (error) return self->close();
                              self->pullPiece();
                            });
  }
  // A length without bytes to send would leave the client waiting.
  if (withBody && reply_.lengthOnly) return close();
  out_ = head;
  if (withBody) out_ += reply_.body;
  logReply();
  net::async_write(stream_, net::buffer(out_),
                   [self = this->shared_from_this()](error_code error, std::size_t) {
                     self->out_.clear();
                     if (error) return self->close();
                     self->replied();
                   });
}

// Sends the next piece of the file, after `prefix` bytes already in the
// buffer (the head, for the first piece).
template <typename Stream>
void Connection<Stream>::sendPiece(std::size_t prefix) {
  const std::uint64_t left = reply_.length - sent_;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kSendPiece - prefix, left));
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(reply_.file->get(), pieceBuffer_.get() + prefix + got, want - got,
                            static_cast<off_t>(reply_.offset + sent_ + got));
    if (n < 0 && errno == EINTR) continue;
    // The file shrank under us: end the connection rather than send a
    // wrong picture.
    if (n <= 0) return close();
    got += static_cast<std::size_t>(n);
  }
  sent_ += got;
  if (sent_ >= reply_.length) logReply();
  net::async_write(stream_, net::buffer(pieceBuffer_.get(), prefix + got),
                   [self = this->shared_from_this()](error_code error, std::size_t) {
                     if (error) return self->close();
                     if (self->sent_ < self->reply_.length) return self->sendPiece(0);
                     self->replied();
                   });
}

// Asks the stream for the next piece; it may come from another thread,
// so it is handed back to the connection's own loop.
template <typename Stream>
void Connection<Stream>::pullPiece() {
  auto self = this->shared_from_this();
  reply_.stream->next(BodyStream::kPieceBytes, [self](BodyStream::Piece piece) {
    net::post(self->stream_.get_executor(),
              [self, piece = std::move(piece)]() mutable { self->onPiece(std::move(piece)); });
  });
}

template <typename Stream>
void Connection<Stream>::onPiece(BodyStream::Piece piece) {
  if (!replying_ || !reply_.stream) return;
  const std::uint64_t left = reply_.length - sent_;
  // A source that fails, ends early or brings too much cannot make the
  // announced body: the client must see a broken reply, not a wrong one.
  if (piece.failed || piece.bytes.size() > left || (piece.bytes.empty() && !piece.last) ||
      (piece.last && piece.bytes.size() < left)) {
    return close();
  }
  sent_ += piece.bytes.size();
  if (sent_ >= reply_.length) logReply();
  out_ = std::move(piece.bytes);
  net::async_write(stream_, net::buffer(out_),
                   [self = this->shared_from_this()](error_code error, std::size_t) {
                     self->out_.clear();
                     if (error) return self->close();
                     if (self->sent_ < self->reply_.length) return self->pullPiece();
                     self->replied();
                   });
}

// Logged as the last bytes are handed to the socket, not once they are
// written: a client may have read the whole reply, and the host may be
// stopping, before the write's completion runs.
template <typename Stream>
void Connection<Stream>::logReply() {
  const std::uint64_t bytes = reply_.headOnly ? 0 : reply_.bodySize();
  LogRequest(listener_.role, head_.method, head_.target, reply_.status, bytes, Since(headDone_));
}

template <typename Stream>
void Connection<Stream>::replied() {
  pieceBuffer_.reset();
  reply_ = Reply{};
  replying_ = false;
  pacing_ = false;
  if (bodyUnread_) return linger();
  if (!keepAlive_) return endGracefully();
  arm(Clock::now() + limits_.headDeadline);
  readHead();
}

// TLS clients are told the reply is complete: OpenSSL 3 takes a TLS
// connection that just ends as an error.
template <typename Stream>
void Connection<Stream>::endGracefully() {
  if constexpr (kIsTls<Stream>) {
    arm(Clock::now() + kLinger);
    stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->close(); });
  } else {
    close();
  }
}

template <typename Stream>
void Connection<Stream>::linger() {
  error_code ignored;
  socket().shutdown(tcp::socket::shutdown_send, ignored);
  arm(Clock::now() + kLinger);
  drain();
}

template <typename Stream>
void Connection<Stream>::drain() {
  socket().async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](error_code error) {
    if (error) return self->close();
    for (;;) {
      error_code readError;
      const std::size_t got =
          self->socket().read_some(net::buffer(ReceiveBuffer(), kReceivePiece), readError);
      if (readError == net::error::would_block || readError == net::error::try_again) {
        return self->drain();
      }
      if (readError || got == 0) return self->close();
    }
  });
}

// The two kinds of connection, plain and TLS, get these parts here.
template void Connection<tcp::socket>::send(Reply);
template void Connection<tcp::socket>::sendPiece(std::size_t);
template void Connection<tcp::socket>::pullPiece();
template void Connection<tcp::socket>::onPiece(BodyStream::Piece);
template void Connection<tcp::socket>::logReply();
template void Connection<tcp::socket>::replied();
template void Connection<tcp::socket>::endGracefully();
template void Connection<tcp::socket>::linger();
template void Connection<tcp::socket>::drain();
template void Connection<TlsSocket>::send(Reply);
template void Connection<TlsSocket>::sendPiece(std::size_t);
template void Connection<TlsSocket>::pullPiece();
template void Connection<TlsSocket>::onPiece(BodyStream::Piece);
template void Connection<TlsSocket>::logReply();
template void Connection<TlsSocket>::replied();
template void Connection<TlsSocket>::endGracefully();
template void Connection<TlsSocket>::linger();
template void Connection<TlsSocket>::drain();

}  // namespace velmora::host
