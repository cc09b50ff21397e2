// With tls_socket.h and asio_transfer_loop.cpp, the only source that sees
// Boost.Beast and Asio: the rest of the host works on RequestHead, Reply
// and Exchange, which keeps builds quick.
#include "host/server/http_server.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "host/server/asio_transfer_loop.h"
#include "host/server/listener.h"
#include "host/server/request_log.h"
#include "host/tls/tls_socket.h"

namespace velmora::host {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Bodies are received in pieces this large, straight into one buffer per
// thread, and handed on (hashed, written) at once: nothing of a waiting
// connection's body sits in memory between two readiness events.
constexpr std::size_t kReceivePiece = 256 * 1024;
// Files are sent in pieces of one full TLS record, the head of the reply
// inside the first: each write is one record, and a connection holds no
// more than that while it sends (larger pieces only grew the host under
// many clients, since TLS cuts them into records all the same).
constexpr std::size_t kSendPiece = 16 * 1024;
// Chunked bodies go through the parser, into a buffer of the connection's.
constexpr std::size_t kChunkedPiece = 64 * 1024;
// The most of the first piece that the reply's head may take, so that head
// and first bytes leave in one write.
constexpr std::size_t kHeadRoom = 4096;
// After a reply that leaves a body unread, what the client still sends is
// read and dropped for this long before the connection closes: closing with
// unread bytes resets the connection and may destroy the reply on its way.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr int kBacklog = 511;

char* ReceiveBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kReceivePiece]);
  return buffer.get();
}

// Open connections per remote address of one listener.
class AddressCounts final {
 public:
  explicit AddressCounts(std::size_t cap) : cap_(cap) {}

  bool enter(const std::string& address) {
    std::lock_guard lock(mutex_);
    std::size_t& count = counts_[address];
    if (count >= cap_) {
      if (count == 0) counts_.erase(address);
      return false;
    }
    ++count;
    return true;
  }

  void leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(address);
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }

 private:
  std::size_t cap_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> counts_;
};

// One connection's place in its address's count, given back when the
// connection ends.
class AddressSlot final {
 public:
  AddressSlot(std::shared_ptr<AddressCounts> counts, std::string address)
      : counts_(std::move(counts)), address_(std::move(address)) {}
  ~AddressSlot() { counts_->leave(address_); }
  AddressSlot(const AddressSlot&) = delete;
  AddressSlot& operator=(const AddressSlot&) = delete;

 private:
  std::shared_ptr<AddressCounts> counts_;
  std::string address_;
};

// One connection's place in the count of its event loop's connections,
// which decides where new connections go.
class LoopShare final {
 public:
  LoopShare(std::shared_ptr<std::atomic<std::size_t>> open, TransferLoop& transfers)
      : open_(std::move(open)), transfers_(transfers) {
    ++*open_;
  }
  ~LoopShare() { --*open_; }
  LoopShare(const LoopShare&) = delete;
  LoopShare& operator=(const LoopShare&) = delete;

  // The loop's transfers, for handlers that reach the store from it.
  TransferLoop& transfers() const { return transfers_; }

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_;
  TransferLoop& transfers_;
};

struct Listener {
  Listener(net::io_context& io, std::string role, RequestHandler& handler, std::size_t perAddress)
      : role(std::move(role)),
        handler(handler),
        counts(std::make_shared<AddressCounts>(perAddress)),
        retry(io) {}

  std::string role;
  RequestHandler& handler;
  std::vector<tcp::acceptor> acceptors;
  std::unique_ptr<ssl::context> tls;
  std::shared_ptr<AddressCounts> counts;
  // Accepting pauses briefly when the process is out of descriptors.
  net::steady_timer retry;
};

std::string ReasonOf(int status) {
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return reason.empty() ? "Unknown" : std::string(reason);
}

std::string HeadOf(const Reply& reply, bool keepAlive, unsigned requestVersion) {
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonOf(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(reply.bodySize()) + "\r\n";
  if (!keepAlive) {
    head += "Connection: close\r\n";
  } else if (requestVersion == 10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

template <typename Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, tcp::socket>;

template <typename Stream>
class Session final : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(Listener& listener, const ConnectionLimits& limits, Stream stream,
          std::unique_ptr<AddressSlot> slot, std::unique_ptr<LoopShare> share)
      : listener_(listener),
        limits_(limits),
        stream_(std::move(stream)),
        timer_(stream_.get_executor()),
        slot_(std::move(slot)),
        share_(std::move(share)),
        buffer_(limits.headerLimit + 4096) {}

  void run() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->begin(); });
  }

 private:
  tcp::socket& socket() {
    if constexpr (kIsTls<Stream>) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }

  void begin() {
    error_code ignored;
    socket().non_blocking(true, ignored);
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
  void arm(Clock::time_point deadline) {
    deadline_ = deadline;
    if (waiting_ && timer_.expiry() <= deadline) return;
    waitUntil(deadline);
  }

  void waitUntil(Clock::time_point when) {
    waiting_ = true;
    timer_.expires_at(when);  // an earlier wait ends as aborted
    timer_.async_wait([self = this->shared_from_this()](error_code error) {
      if (error == net::error::operation_aborted) return;
      self->waiting_ = false;
      if (self->deadline_ > Clock::now()) return self->waitUntil(self->deadline_);
      self->expired_ = true;
      error_code ignored;
      self->socket().close(ignored);
    });
  }

  Clock::time_point rateDeadline(Clock::time_point start, std::uint64_t bytes) const {
    const auto allowed = std::chrono::milliseconds(bytes * 1000 / limits_.minBytesPerSecond);
    return start + limits_.rateGrace + allowed;
  }

  void close() {
    error_code ignored;
    timer_.cancel();
    waiting_ = false;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    // A body still coming from the store is not wanted: its source stops
    // now, not once whatever holds this connection lets go of it.
    reply_.stream.reset();
  }

  // ---- request head ----

  void readHead() {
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

  void onHead(error_code error) {
    headDone_ = Clock::now();
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      return refuse(431, "request head too large");
    }
    if (error) {
      // The parser's own errors are malformed requests; anything else (the
      // client left, the deadline passed) ends the connection quietly.
      const bool malformed =
          error.category() == http::make_error_code(http::error::bad_target).category() &&
          error != http::error::end_of_stream && error != http::error::partial_message;
      if (malformed && !expired_) return refuse(400, "malformed request");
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
    keepAlive_ = message.keep_alive();

    if (head_.version != 10 && head_.version != 11) {
      return refuse(505, "only HTTP/1.0 and HTTP/1.1 are spoken here");
    }
    // A transfer coding other than chunked last leaves the body's end
    // unknown; guessing it is how requests get smuggled.
    if (head_.field("Transfer-Encoding") && !head_.chunked) {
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
  void refuse(int status, const std::string& message) {
    if (head_.method.empty()) head_.method = "-";
    if (head_.target.empty()) head_.target = "-";
    keepAlive_ = false;
    bodyUnread_ = true;
    send(listener_.handler.refusal(status, message));
  }

  // ---- request body ----

  void startBody() {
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
  bool deliver(const char* data, std::size_t size) {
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

  void awaitBody() {
    arm(rateDeadline(bodyStart_, received_));
    if constexpr (kIsTls<Stream>) {
      if (!pieceBuffer_) pieceBuffer_.reset(new char[kChunkedPiece]);
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunkedPiece, remaining_));
      stream_.async_read_some(
          net::buffer(pieceBuffer_.get(), want),
          [self = this->shared_from_this()](error_code error, std::size_t size) {
            if (error) return self->abandon();
            if (!self->deliver(self->pieceBuffer_.get(), size)) return;
            if (self->remaining_ == 0) return self->finishBody();
            self->awaitBody();
          });
    } else {
      stream_.async_wait(tcp::socket::wait_read,
                         [self = this->shared_from_this()](error_code error) {
                           if (error) return self->abandon();
                           self->onBodyReadable();
                         });
    }
  }

  void onBodyReadable() {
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

  void readChunked() {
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

  void onChunk(error_code error) {
    if (error == http::error::need_buffer) error = {};
    if (error) return abandon();
    const std::size_t got = kChunkedPiece - parser_->get().body().size;
    if (got > 0 && !deliver(pieceBuffer_.get(), got)) return;
    if (parser_->is_done()) return finishBody();
    readChunked();
  }

  void finishBody() {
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
  void abandon() {
    exchange_.reset();
    LogRequest(listener_.role, head_.method, head_.target, std::nullopt, 0, Since(headDone_));
    close();
  }

  // ---- reply ----

  void send(Reply reply) {
    if (replying_) return;
    replying_ = true;
    exchange_.reset();
    reply_ = std::move(reply);
    if (bodyUnread_) keepAlive_ = false;
    const std::string head = HeadOf(reply_, keepAlive_, head_.version);
    const bool withBody = !reply_.headOnly && reply_.bodySize() > 0;
    replyStart_ = Clock::now();
    sent_ = 0;
    if (withBody && reply_.file) {
      pieceBuffer_.reset(new char[kSendPiece]);
      std::memcpy(pieceBuffer_.get(), head.data(), std::min(head.size(), kHeadRoom));
      return sendPiece(std::min(head.size(), kHeadRoom));
    }
    if (withBody && reply_.stream) {
      out_ = head;
      arm(rateDeadline(replyStart_, 0));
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
    arm(rateDeadline(replyStart_, out_.size()));
    net::async_write(stream_, net::buffer(out_),
                     [self = this->shared_from_this()](error_code error, std::size_t) {
                       self->out_.clear();
                       if (error) return self->close();
                       self->replied();
                     });
  }

  // Sends the next piece of the file, after `prefix` bytes already in the
  // buffer (the head, for the first piece).
  void sendPiece(std::size_t prefix) {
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
    arm(rateDeadline(replyStart_, sent_));
    net::async_write(stream_, net::buffer(pieceBuffer_.get(), prefix + got),
                     [self = this->shared_from_this()](error_code error, std::size_t) {
                       if (error) return self->close();
                       if (self->sent_ < self->reply_.length) return self->sendPiece(0);
                       self->replied();
                     });
  }

  // Asks the stream for the next piece; it may come from another thread,
  // so it is handed back to the connection's own loop.
  void pullPiece() {
    auto self = this->shared_from_this();
    reply_.stream->next(BodyStream::kPieceBytes, [self](BodyStream::Piece piece) {
      net::post(self->stream_.get_executor(),
                [self, piece = std::move(piece)]() mutable { self->onPiece(std::move(piece)); });
    });
  }

  void onPiece(BodyStream::Piece piece) {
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
    arm(rateDeadline(replyStart_, sent_));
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
  void logReply() {
    const std::uint64_t bytes = reply_.headOnly ? 0 : reply_.bodySize();
    LogRequest(listener_.role, head_.method, head_.target, reply_.status, bytes, Since(headDone_));
  }

  void replied() {
    pieceBuffer_.reset();
    reply_ = Reply{};
    replying_ = false;
    if (bodyUnread_) return linger();
    if (!keepAlive_) return endGracefully();
    arm(Clock::now() + limits_.headDeadline);
    readHead();
  }

  // TLS clients are told the reply is complete: OpenSSL 3 takes a TLS
  // connection that just ends as an error.
  void endGracefully() {
    if constexpr (kIsTls<Stream>) {
      arm(Clock::now() + kLinger);
      stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->close(); });
    } else {
      close();
    }
  }

  void linger() {
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    arm(Clock::now() + kLinger);
    drain();
  }

  void drain() {
    socket().async_wait(
        tcp::socket::wait_read, [self = this->shared_from_this()](error_code error) {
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

  Listener& listener_;
  const ConnectionLimits& limits_;
  Stream stream_;
  net::steady_timer timer_;
  std::unique_ptr<AddressSlot> slot_;
  std::unique_ptr<LoopShare> share_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  RequestHead head_;
  std::unique_ptr<Exchange> exchange_;
  bool keepAlive_ = false;
  bool bodyUnread_ = false;
  bool expired_ = false;
  // When the connection ends unless it moves on, and whether the timer is
  // set (for that time or an earlier one).
  Clock::time_point deadline_{};
  bool waiting_ = false;
  bool replying_ = false;
  std::uint64_t remaining_ = 0;
  std::uint64_t received_ = 0;
  Clock::time_point headDone_{};
  Clock::time_point bodyStart_{};
  Clock::time_point replyStart_{};
  Reply reply_;
  std::string out_;
  std::unique_ptr<char[]> pieceBuffer_;
  std::uint64_t sent_ = 0;
};

std::unique_ptr<ssl::context> MakeTlsContext(const TlsFiles& tls) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::no_compression);
  SSL_CTX* native = context->native_handle();
  // Idle connections keep no read or write buffers, as nginx does.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  error_code error;
  context->use_certificate_chain_file(tls.certificate.string(), error);
  if (!error) context->use_private_key_file(tls.key.string(), ssl::context::pem, error);
  if (error || SSL_CTX_check_private_key(native) != 1) {
    throw ListenError("cannot use the certificate " + tls.certificate.string() + " with the key " +
                      tls.key.string());
  }
  return context;
}

}  // namespace

struct HttpServer::Impl {
  explicit Impl(ConnectionLimits limits) : limits(limits) {
    transferLoops.push_back(MakeTransferLoop(io));
  }

  void accept(Listener& listener, tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &listener, &acceptor](error_code error, tcp::socket socket) {
      if (error == net::error::operation_aborted || !acceptor.is_open()) return;
      if (error) {
        // Mostly EMFILE: nothing frees up by retrying at once.
        listener.retry.expires_after(std::chrono::milliseconds(50));
        listener.retry.async_wait([this, &listener, &acceptor](error_code waitError) {
          if (!waitError) accept(listener, acceptor);
        });
        return;
      }
      launch(listener, std::move(socket));
      accept(listener, acceptor);
    });
  }

  void launch(Listener& listener, tcp::socket socket) {
    error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) return;
    std::string address = remote.address().to_string();
    if (!listener.counts->enter(address)) return;  // the socket closes here
    auto slot = std::make_unique<AddressSlot>(listener.counts, std::move(address));
    socket.set_option(tcp::no_delay(true), error);
    const std::size_t turn = quietestLoop();
    if (turn != 0) {
      // Moved to the other loop's thread: its descriptor changes hands.
      const int fd = socket.release(error);
      if (error) return;
      tcp::socket moved(*loops[turn - 1]);
      moved.assign(remote.protocol(), fd, error);
      if (error) {
        ::close(fd);
        return;
      }
      socket = std::move(moved);
    }
    auto share = std::make_unique<LoopShare>(loads[turn], *transferLoops[turn]);
    if (listener.tls) {
      std::make_shared<Session<TlsSocket>>(
          listener, limits, TlsSocket(std::move(socket), listener.tls->native_handle()),
          std::move(slot), std::move(share))
          ->run();
    } else {
      std::make_shared<Session<tcp::socket>>(listener, limits, std::move(socket), std::move(slot),
                                             std::move(share))
          ->run();
    }
  }

  // Each connection stays on one loop for its life: the one with the
  // fewest open connections when it comes, the accepting loop (0) on a tie,
  // so that a lone client is served without a hand-over between threads.
  std::size_t quietestLoop() const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < loads.size(); ++i) {
      if (loads[i]->load() < loads[best]->load()) best = i;
    }
    return best;
  }

  ConnectionLimits limits;
  // One event loop per thread, like one worker process each: a loop shared
  // by threads hands every completion from one thread to another, and on
  // loopback those wake-ups cost more than serving the request.
  net::io_context io{1};
  std::vector<std::unique_ptr<Listener>> listeners;
  // The loops besides `io`, kept busy by their guards until stop().
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  // Open connections per loop, `io` first.
  std::vector<std::shared_ptr<std::atomic<std::size_t>>> loads{
      std::make_shared<std::atomic<std::size_t>>(0)};
  // Each loop's transfers, `io` first; they go before the loops do.
  std::vector<std::unique_ptr<TransferLoop>> transferLoops;
  std::vector<std::thread> threads;
  bool stopped = false;
};

HttpServer::HttpServer(ConnectionLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() { stop(); }

namespace {

std::vector<tcp::endpoint> Resolve(net::io_context& io, const Endpoint& endpoint,
                                   const std::string& role) {
  tcp::resolver resolver(io);
  error_code error;
  const auto results =
      resolver.resolve(endpoint.host, std::to_string(endpoint.port),
                       tcp::resolver::passive | tcp::resolver::numeric_service, error);
  std::vector<tcp::endpoint> endpoints;
  if (!error) {
    for (const auto& entry : results) {
      if (std::find(endpoints.begin(), endpoints.end(), entry.endpoint()) == endpoints.end()) {
        endpoints.push_back(entry.endpoint());
      }
    }
  }
  if (endpoints.empty()) {
    throw ListenError("cannot listen for " + role + " on " + endpoint.authority() +
                      ": the address is unknown or not available");
  }
  return endpoints;
}

// Binds every address the name stands for (localhost is 127.0.0.1 and ::1)
// on one port; the error of the first that fails.
error_code BindAll(net::io_context& io, std::vector<tcp::endpoint> endpoints,
                   std::vector<tcp::acceptor>& acceptors) {
  bool bothFamilies = false;
  for (const auto& endpoint : endpoints) {
    bothFamilies |= endpoint.address().is_v4() != endpoints.front().address().is_v4();
  }
  for (auto& endpoint : endpoints) {
    if (!acceptors.empty()) endpoint.port(acceptors.front().local_endpoint().port());
    tcp::acceptor acceptor(io);
    error_code error;
    acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR lets a restarted host bind while old connections linger;
    // SO_REUSEPORT is left off, so a second host cannot share the port.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error && endpoint.address().is_v6() && bothFamilies) {
      acceptor.set_option(net::ip::v6_only(true), error);
    }
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(kBacklog, error);
    if (error) {
      acceptors.clear();
      return error;
    }
    acceptors.push_back(std::move(acceptor));
  }
  return {};
}

}  // namespace

int HttpServer::listen(const Endpoint& endpoint, const std::string& role, RequestHandler& handler,
                       const TlsFiles* tls) {
  auto listener = std::make_unique<Listener>(impl_->io, role, handler, impl_->limits.perAddress);
  if (tls) listener->tls = MakeTlsContext(*tls);
  const auto endpoints = Resolve(impl_->io, endpoint, role);
  error_code error;
  // A free port of one family may be taken in the other; try a few.
  for (int attempt = 0; attempt < (endpoint.port == 0 ? 8 : 1); ++attempt) {
    error = BindAll(impl_->io, endpoints, listener->acceptors);
    if (!error) break;
  }
  if (error) {
    std::string reason = error.message();
    if (error == net::error::address_in_use) reason += " (is another velmora-host running?)";
    throw ListenError("cannot listen for " + role + " on " + endpoint.authority() + ": " + reason);
  }
  const int port = listener->acceptors.front().local_endpoint().port();
  impl_->listeners.push_back(std::move(listener));
  return port;
}

void HttpServer::start(unsigned threads) {
  for (auto& listener : impl_->listeners) {
    for (auto& acceptor : listener->acceptors) impl_->accept(*listener, acceptor);
  }
  for (unsigned i = 1; i < std::max(1u, threads); ++i) {
    impl_->loops.push_back(std::make_unique<net::io_context>(1));
    impl_->guards.push_back(net::make_work_guard(*impl_->loops.back()));
    impl_->loads.push_back(std::make_shared<std::atomic<std::size_t>>(0));
    impl_->transferLoops.push_back(MakeTransferLoop(*impl_->loops.back()));
  }
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    net::io_context& loop = i == 0 ? impl_->io : *impl_->loops[i - 1];
    impl_->threads.emplace_back([&loop] {
      for (;;) {
        try {
          loop.run();
          return;
        } catch (const std::exception& failure) {
          // A handler that throws ends its request, never the host.
          std::fprintf(stderr, "velmora-host: %s\n", failure.what());
        }
      }
    });
  }
}

void HttpServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  for (auto& loop : impl_->loops) loop->stop();
  for (std::thread& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

}  // namespace velmora::host
