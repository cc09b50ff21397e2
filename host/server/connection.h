#pragma once

// Seen only by the server's own sources: the rest of the host works on
// RequestHead, Reply and Exchange, which keeps Beast and Asio out of it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "host/server/connection_limits.h"
#include "host/server/exchange.h"
#include "host/server/listening.h"
#include "host/tls/tls_socket.h"

namespace velmora::host {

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

// The kernel's send buffer of a connection is held to this (Linux doubles
// it for its own bookkeeping: 256 KiB a connection), so that a client that
// stops reading pins that much of the host's memory at most, not the
// megabytes the kernel would grow it to.
constexpr int kSendBuffer = 128 * 1024;

// One buffer per thread that plain bodies are received into.
char* ReceiveBuffer();

inline std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

template <typename Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, tcp::socket>;

// One client connection, from its first byte to its close: the request
// head under one deadline, the body handed to the listener's exchange as
// it arrives, the reply (from memory, a file or a stream) and what follows
// it (the next request, a graceful end, or lingering over an unread body).
// Every wait has a deadline (connection_limits.h). Its parts:
// connection.cpp (start, deadlines, close), connection_request.cpp (head and
// body), connection_reply.cpp (reply and the end of the exchange).
template <typename Stream>
class Connection final : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Listener& listener, const ConnectionLimits& limits, Stream stream,
             std::unique_ptr<AddressSlot> slot, std::unique_ptr<LoopShare> share)
      : listener_(listener),
        limits_(limits),
        stream_(std::move(stream)),
        timer_(stream_.get_executor()),
        slot_(std::move(slot)),
        share_(std::move(share)),
        buffer_(limits.headerLimit + 4096) {}

  void run();

 private:
  tcp::socket& socket();

  void begin();

  // The one deadline of the connection; moving it never extends a passed one.
  // Moving it later only records the new time: the timer wakes at the
  // earlier one and sleeps on from there. A connection moves its deadline
  // with every piece it receives or sends, and reprogramming the system's
  // timer each time cost more than the piece.
  void arm(Clock::time_point deadline);

  void waitUntil(Clock::time_point when);

  Clock::time_point rateDeadline(Clock::time_point start, std::uint64_t bytes) const;

  // While a reply goes out, at the end of each window of rateGrace: whether
  // the client took enough of it in that window (the first window is the
  // grace). Moves the deadline to the window's end when it did.
  bool keptPace();

  void close();

  // ---- request head ----

  void readHead();

  void onHead(error_code error);

  // An error the server finds itself; the connection ends after it.
  void refuse(int status, const std::string& message);

  // ---- request body ----

  void startBody();

  // Hands bytes to the exchange; false when the body is over for it (the
  // exchange refused, or failed).
  bool deliver(const char* data, std::size_t size);

  void awaitBody();

  void onBodyReadable();

  void readChunked();

  void onChunk(error_code error);

  // Whether the trailer of a chunked body brings only fields it may.
  bool trailerAcceptable() const;

  void finishBody();

  // The body did not come whole: no reply is possible or wanted.
  void abandon();

  // ---- reply ----

  void send(Reply reply);

  // Sends the next piece of the file, after `prefix` bytes already in the
  // buffer (the head, for the first piece).
  void sendPiece(std::size_t prefix);

  // Asks the stream for the next piece; it may come from another thread,
  // so it is handed back to the connection's own loop.
  void pullPiece();

  void onPiece(BodyStream::Piece piece);

  // Logged as the last bytes are handed to the socket, not once they are
  // written: a client may have read the whole reply, and the host may be
  // stopping, before the write's completion runs.
  void logReply();

  void replied();

  // TLS clients are told the reply is complete: OpenSSL 3 takes a TLS
  // connection that just ends as an error.
  void endGracefully();

  void linger();

  void drain();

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
  // A reply is going out and is judged window by window (keptPace).
  bool pacing_ = false;
  bool firstWindow_ = false;
  std::uint64_t windowAcked_ = 0;
  // When the connection ends unless it moves on, and whether the timer is
  // set (for that time or an earlier one).
};

}  // namespace velmora::host
