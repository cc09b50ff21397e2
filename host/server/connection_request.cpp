#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <cstdio>
#include <exception>
#include <limits>

#include "host/server/connection.h"
#include "host/server/request_log.h"
#include "host/server/transfer_coding.h"

namespace velmora::host {

namespace {

// The parser's own errors are malformed requests; anything else (the
// client left, the deadline passed) ends the connection quietly.
bool IsMalformed(error_code error) {
  return error.category() == http::make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

// Fields a trailer may not bring: they frame, route, describe or authorize
// the request, which was judged by its head before the body came.
bool ForbiddenInTrailer(std::string_view name) {
  static constexpr std::string_view kForbidden[] = {"authorization",
                                                    "connection",
                                                    "content-encoding",
                                                    "content-length",
                                                    "content-range",
                                                    "content-type",
                                                    "content-disposition",
                                                    "cookie",
                                                    "expect",
                                                    "host",
                                                    "keep-alive",
                                                    "proxy-authorization",
                                                    "range",
                                                    "te",
                                                    "trailer",
                                                    "transfer-encoding",
                                                    "upgrade",
                                                    "max-forwards",
                                                    "cache-control",
                                                    "if-match",
                                                    "if-none-match",
                                                    "if-modified-since",
                                                    "if-unmodified-since",
                                                    "if-range"};
  for (const std::string_view forbidden : kForbidden) {
    if (boost::beast::iequals(boost::beast::string_view(name.data(), name.size()),
                              boost::beast::string_view(forbidden.data(), forbidden.size()))) {
      return true;
    }
  }
  return false;
}

}  // namespace

template <typename Stream>
void Connection<Stream>::readHead() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits_.headerLimit));
  // No limit here (boost::none compares as exceeded in this Beast): the
  // listeners count bodies themselves.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  exchange_.reset();
  head_ = RequestHead{};
  received_ = 0;
  bodyUnread_ = false;
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](error_code error, std::size_t) { self->onHead(error); });
}

template <typename Stream>
void Connection<Stream>::onHead(error_code error) {
  headDone_ = Clock::now();
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    return refuse(431, "request head too large");
  }
  if (error) {
    if (IsMalformed(error) && !expired_) return refuse(400, "malformed request");
    return close();
  }
  const auto& message = parser_->get();
  head_.method = std::string(message.method_string());
  head_.target = std::string(message.target());
  head_.version = message.version();
  for (const auto& field : message) {
    head_.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  if (const auto length = parser_->content_length()) head_.contentLength = *length;
  head_.chunked = parser_->chunked();
  head_.loop = &share_->transfers();
  if (slot_) head_.client = slot_->address();
  keepAlive_ = message.keep_alive();

  if (head_.version != 10 && head_.version != 11) {
    return refuse(505, "only HTTP/1.0 and HTTP/1.1 are spoken here");
  }
  // A transfer coding other than chunked last leaves the body's end
  // unknown; guessing it is how requests get smuggled. Codings before
  // chunked (gzip, ...) would be stored undecoded: the server has none.
  switch (ReadTransferCoding(head_)) {
    case TransferCoding::kNone:
      if (head_.chunked) return refuse(400, "malformed request");
      break;
    case TransferCoding::kChunked:
      if (!head_.chunked) return refuse(400, "malformed request");
      break;
    case TransferCoding::kUnsupported:
      return refuse(501, "no transfer coding but chunked is taken here");
    case TransferCoding::kMalformed:
      return refuse(400, "malformed request");
  }

  RequestHandler::Start start;
  try {
    start = listener_.handler.start(head_);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmora-host: %s\n", failure.what());
    return refuse(500, "internal error");
  }
  if (auto* reply = std::get_if<Reply>(&start)) {
    bodyUnread_ = head_.hasBody();
    return send(std::move(*reply));
  }
  exchange_ = std::move(std::get<std::unique_ptr<Exchange>>(start));
  const auto expect = head_.field("Expect");
  if (expect && head_.version == 11 && head_.hasBody() &&
      boost::beast::iequals(boost::beast::string_view(expect->data(), expect->size()),
                            "100-continue")) {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return net::async_write(stream_, net::buffer(kContinue),
                            [self = this->shared_from_this()](error_code error, std::size_t) {
                              if (error) return self->abandon();
                              self->startBody();
                            });
  }
  startBody();
}

// An error the server finds itself; the connection ends after it.
template <typename Stream>
void Connection<Stream>::refuse(int status, const std::string& message) {
  if (head_.method.empty()) head_.method = "-";
  if (head_.target.empty()) head_.target = "-";
  keepAlive_ = false;
  bodyUnread_ = true;
  send(listener_.handler.refusal(status, message));
}

template <typename Stream>
void Connection<Stream>::startBody() {
  bodyStart_ = Clock::now();
  if (head_.chunked) return readChunked();
  remaining_ = head_.contentLength.value_or(0);
  const auto buffered = buffer_.data();
  const std::size_t already =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffered.size(), remaining_));
  if (already > 0) {
    const bool more = deliver(static_cast<const char*>(buffered.data()), already);
    buffer_.consume(already);
    if (!more) return;
  }
  if (remaining_ == 0) return finishBody();
  awaitBody();
}

// Hands bytes to the exchange; false when the body is over for it (the
// exchange refused, or failed).
template <typename Stream>
bool Connection<Stream>::deliver(const char* data, std::size_t size) {
  received_ += size;
  if (!head_.chunked) remaining_ -= size;
  bool more = false;
  try {
    more = exchange_->take(data, size);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmora-host: %s\n", failure.what());
    exchange_.reset();
    bodyUnread_ = true;
    keepAlive_ = false;
    send(listener_.handler.refusal(500, "internal error"));
    return false;
  }
  if (!more) {
    bodyUnread_ = head_.chunked ? !parser_->is_done() : remaining_ > 0;
    finishBody();
  }
  return more;
}

template <typename Stream>
void Connection<Stream>::awaitBody() {
  arm(rateDeadline(bodyStart_, received_));
  if constexpr (kIsTls<Stream>) {
    if (!pieceBuffer_) pieceBuffer_.reset(new char[kChunkedPiece]);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkedPiece, remaining_));
    stream_.async_read_some(net::buffer(pieceBuffer_.get(), want),
                            [self = this->shared_from_this()](error_code error, std::size_t size) {
                              if (error) return self->abandon();
                              if (!self->deliver(self->pieceBuffer_.get(), size)) return;
                              if (self->remaining_ == 0) return self->finishBody();
                              self->awaitBody();
                            });
  } else {
    stream_.async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](error_code error) {
      if (error) return self->abandon();
      self->onBodyReadable();
    });
  }
}

template <typename Stream>
void Connection<Stream>::onBodyReadable() {
  char* buffer = ReceiveBuffer();
  // A few pieces per wake-up, then others get their turn.
  for (int round = 0; round < 4 && remaining_ > 0; ++round) {
    error_code error;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReceivePiece, remaining_));
    const std::size_t got = socket().read_some(net::buffer(buffer, want), error);
    if (error == net::error::would_block || error == net::error::try_again) break;
    if (error) return abandon();
    if (!deliver(buffer, got)) return;
  }
  if (remaining_ == 0) return finishBody();
  awaitBody();
}

template <typename Stream>
void Connection<Stream>::readChunked() {
  if (!pieceBuffer_) pieceBuffer_.reset(new char[kChunkedPiece]);
  auto& body = parser_->get().body();
  body.data = pieceBuffer_.get();
  body.size = kChunkedPiece;
  body.more = true;
  arm(rateDeadline(bodyStart_, received_));
  http::async_read_some(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](error_code error, std::size_t) { self->onChunk(error); });
}

template <typename Stream>
void Connection<Stream>::onChunk(error_code error) {
  if (error == http::error::need_buffer) error = {};
  if (error) {
    // A broken chunk is answered like a broken head; what the exchange
    // took of the body is dropped with it.
    if (!IsMalformed(error) || expired_) return abandon();
    exchange_.reset();
    return refuse(400, "malformed chunked body");
  }
  const std::size_t got = kChunkedPiece - parser_->get().body().size;
  if (got > 0 && !deliver(pieceBuffer_.get(), got)) return;
  if (parser_->is_done()) {
    if (!trailerAcceptable()) {
      exchange_.reset();
      return refuse(400, "a field in the trailer that only the head may bring");
    }
    return finishBody();
  }
  readChunked();
}

// The fields after the head's are the trailer's.
template <typename Stream>
bool Connection<Stream>::trailerAcceptable() const {
  std::size_t index = 0;
  for (const auto& field : parser_->get()) {
    if (index++ < head_.fields.size()) continue;
    const auto name = field.name_string();
    if (ForbiddenInTrailer(std::string_view(name.data(), name.size()))) return false;
  }
  return true;
}

template <typename Stream>
void Connection<Stream>::finishBody() {
  if (!exchange_) return;
  pieceBuffer_.reset();
  // The client has said all it will; the deadline is now the handler's.
  arm(Clock::now() + limits_.answerDeadline);
  auto self = this->shared_from_this();
  try {
    exchange_->finish([self](Reply reply) {
      net::post(self->stream_.get_executor(),
                [self, reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
    });
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmora-host: %s\n", failure.what());
    send(listener_.handler.refusal(500, "internal error"));
  }
}

// The body did not come whole: no reply is possible or wanted.
template <typename Stream>
void Connection<Stream>::abandon() {
  exchange_.reset();
  LogRequest(listener_.role, head_.method, head_.target, std::nullopt, 0, Since(headDone_));
  close();
}

// The two kinds of connection, plain and TLS, get these parts here.
template void Connection<tcp::socket>::readHead();
template void Connection<tcp::socket>::onHead(error_code);
template void Connection<tcp::socket>::refuse(int, const std::string&);
template void Connection<tcp::socket>::startBody();
template bool Connection<tcp::socket>::deliver(const char*, std::size_t);
template void Connection<tcp::socket>::awaitBody();
template void Connection<tcp::socket>::onBodyReadable();
template void Connection<tcp::socket>::readChunked();
template void Connection<tcp::socket>::onChunk(error_code);
template bool Connection<tcp::socket>::trailerAcceptable() const;
template void Connection<tcp::socket>::finishBody();
template void Connection<tcp::socket>::abandon();
template void Connection<TlsSocket>::readHead();
template void Connection<TlsSocket>::onHead(error_code);
template void Connection<TlsSocket>::refuse(int, const std::string&);
template void Connection<TlsSocket>::startBody();
template bool Connection<TlsSocket>::deliver(const char*, std::size_t);
template void Connection<TlsSocket>::awaitBody();
template void Connection<TlsSocket>::onBodyReadable();
template void Connection<TlsSocket>::readChunked();
template void Connection<TlsSocket>::onChunk(error_code);
template bool Connection<TlsSocket>::trailerAcceptable() const;
template void Connection<TlsSocket>::finishBody();
template void Connection<TlsSocket>::abandon();

}  // namespace velmora::host
