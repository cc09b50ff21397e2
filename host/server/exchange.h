#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/transfer_loop.h"
#include "text/unique_fd.h"

namespace velmora::host {

// A request as the listeners see it once its head has arrived whole. The
// server that reads it is kept out of these types, so that only one source
// file pulls in the HTTP library.
struct RequestHead {
  std::string method;
  std::string target;
  unsigned version = 11;  // 10 or 11
  std::vector<std::pair<std::string, std::string>> fields;
  // Set when the request declares a length; chunked bodies have none.
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  // The event loop of the connection the request came on, when the server
  // has one: work started there ends on the connection's own thread,
  // without a hand-over.
  TransferLoop* loop = nullptr;
  // The client as its connections are counted (server/address_key.h): an
  // IPv4 address, or an IPv6 one's /64.
  std::string client;

  bool hasBody() const { return chunked || (contentLength && *contentLength > 0); }
  // The value of the first field of that name (any letter case), if any.
  std::optional<std::string_view> field(std::string_view name) const;
  // Up to the '?'; of an absolute-form target, its path ("/" without one).
  std::string_view path() const;
  // After the '?', empty without one.
  std::string_view query() const;
};

// A reply body that is still arriving (from the object store) while it is
// sent. The server asks for one piece at a time and asks again only once
// the piece is written, so a slow client slows the source down instead of
// piling the picture up in memory. Dropping the stream tells its source
// to stop.
class BodyStream {
 public:
  // The size the server asks for: fewer hand-overs between a store's
  // threads and the connection's. A source that queues pieces of this size
  // lets them through whole.
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  struct Piece {
    std::string bytes;    // the next bytes; empty only with `last` or `failed`
    bool last = false;    // nothing follows: the body is complete
    bool failed = false;  // the body cannot be completed
  };
  virtual ~BodyStream() = default;
  // Calls `deliver` exactly once, at once or later on another thread, with
  // at most `limit` next bytes or the end.
  virtual void next(std::size_t limit, std::function<void(Piece)> deliver) = 0;
};

struct Reply {
  int status = 200;
  // Besides Content-Length and Connection, which the server writes itself.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sends bytes [offset, offset + length) of `file` instead of `body`; the
  // file closes with its last owner.
  std::shared_ptr<const UniqueFd> file;
  std::uint64_t offset = 0;
  // Sends `length` bytes from `stream` instead of `body`; the connection
  // ends early if the stream fails or brings another number of bytes.
  std::shared_ptr<BodyStream> stream;
  std::uint64_t length = 0;
  // A HEAD request: the head of the reply as it would be, without its body.
  bool headOnly = false;
  // With headOnly, for a reply built from what the store knows of a
  // picture without opening it: its Content-Length is `length`.
  bool lengthOnly = false;

  std::uint64_t bodySize() const { return file || stream || lengthOnly ? length : body.size(); }
};

// One request whose body a listener wants to read.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // The body's bytes in order, as they arrive. Returns false once the
  // exchange has heard enough to answer (a refusal); no more bytes come then.
  virtual bool take(const char* data, std::size_t size) = 0;
  // The body is over: all of it arrived, or take() returned false. `answer`
  // gets the reply, possibly later and on another thread, exactly once. An
  // exchange whose body never completes is destroyed without this call.
  virtual void finish(std::function<void(Reply)> answer) = 0;
};

// What a listener does with requests.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // A reply at once (any body is then left unread and the connection ends
  // after the reply), or an exchange that reads the body.
  using Start = std::variant<Reply, std::unique_ptr<Exchange>>;
  virtual Start start(const RequestHead& head) = 0;
  // The body of an error the server finds itself (malformed head, head too
  // large), so that it matches the listener's other refusals.
  virtual Reply refusal(int status, const std::string& message) const = 0;
};

}  // namespace velmora::host
