// Serving a picture from the object store: the half of S3Store::serve that
// talks to the store, on one of the store's serving threads or on the
// connection's own loop.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/server/body_pipe.h"
#include "host/server/byte_range.h"
#include "host/server/picture_reply.h"
#include "host/store/s3_store.h"

namespace velmora::host {

namespace {

// What may wait between the store and a client: a few sends' worth. A
// picture no larger than this is taken whole before it is answered: one
// hand-over to the connection instead of one per piece, and a store that
// breaks off is still answered as a failure rather than with a cut reply.
constexpr std::size_t kPipeBytes = 256 * 1024;
// A client that takes nothing for this long loses the transfer; its
// connection has usually ended long before, at its own deadline.
constexpr std::chrono::seconds kStall{60};

std::optional<std::uint64_t> ContentLength(const S3Headers& headers) {
  const std::optional<std::string> text = FindHeader(headers, "content-length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

Reply Unexpected(const std::string& id, const std::string& what) {
  std::fprintf(stderr, "velmora-host: cannot serve %s: the picture store %s\n", id.c_str(),
               what.c_str());
  return TextReply(502, "the picture store answered unexpectedly\n");
}

}  // namespace

// One GET of a picture from the store on behalf of a client: checks what
// the store answers against what the client is to get, keeps a small
// picture until it is whole, streams a large one through the pipe, and
// answers the client once the outcome is known.
class S3Store::PictureFetch {
 public:
  PictureFetch(const S3Store& store, std::string id, PictureFormat format, RangeAnswer range,
               std::optional<std::uint64_t> size, std::shared_ptr<BodyPipe> pipe,
               std::function<void(Reply)> answer)
      : store_(store),
        id_(std::move(id)),
        format_(format),
        range_(range),
        size_(size),
        pipe_(std::move(pipe)),
        answer_(std::move(answer)) {}

  S3GetRequest request() const {
    S3GetRequest request;
    if (range_.kind == RangeAnswer::Kind::Part) {
      request.range = "bytes=" + std::to_string(range_.first) + "-" +
                      std::to_string(range_.first + range_.length - 1);
    }
    return request;
  }

  bool onHead(const S3GetReply& got) {
    const long wanted = range_.kind == RangeAnswer::Kind::Part ? 206 : 200;
    const std::optional<std::uint64_t> length = ContentLength(got.headers);
    Reply reply = PictureReply(format_, range_, size_.value_or(length.value_or(0)));
    if (got.status != wanted || !length || *length != reply.length) {
      mismatch_ = "answered HTTP " + std::to_string(got.status) + " with " +
                  (length ? std::to_string(*length) : std::string("no")) + " bytes for " +
                  std::to_string(reply.length);
      return false;
    }
    expected_ = reply.length;
    if (expected_ <= kPipeBytes) {
      reply.body.reserve(static_cast<std::size_t>(expected_));
      whole_ = std::move(reply);
      return true;
    }
    reply.stream = pipe_->reader();
    answered_ = true;
    // The head goes out now; the body follows as it comes.
    answer_(std::move(reply));
    return true;
  }

  // The store's bytes come in pieces of the transfer's buffer; they are
  // gathered into pieces of the size the connection sends, so each byte is
  // copied once on its way through.
  bool onBody(std::string_view piece) {
    received_ += piece.size();
    if (received_ > expected_) return false;
    if (whole_) {
      whole_->body.append(piece);
      return true;
    }
    while (!piece.empty()) {
      if (batch_.empty()) batch_.reserve(BodyStream::kPieceBytes);
      const std::size_t taken = std::min(piece.size(), BodyStream::kPieceBytes - batch_.size());
      batch_.append(piece.substr(0, taken));
      piece.remove_prefix(taken);
      if (batch_.size() == BodyStream::kPieceBytes && !pipe_->push(std::exchange(batch_, {}))) {
        return false;
      }
    }
    return received_ < expected_ || batch_.empty() || pipe_->push(std::exchange(batch_, {}));
  }

  // A transfer on the reader's loop waits while the pipe is full.
  bool holdBack() const { return answered_ && pipe_->full(); }

  void end(const S3Result<S3GetReply>& got) {
    if (whole_) {
      if (got.ok() && received_ == expected_) return answer_(std::move(*whole_));
      if (got.ok() || received_ > expected_) {
        return answer_(Unexpected(
            id_, "sent " + std::to_string(received_) + " bytes of " + std::to_string(expected_)));
      }
    }

    if (answered_) {
      const bool complete = got.ok() && received_ == expected_;
      // A client that left stops the transfer; only the store's faults are
      // news. The line is written before the client sees the cut, so
      // whoever watches both never finds the cut without its reason.
      if (!got.ok() && got.failure().kind != S3FailureKind::kStopped) {
        std::fprintf(stderr, "velmora-host: serving %s broke off: %s\n", id_.c_str(),
                     DescribeS3Failure(got.failure()).c_str());
      } else if (got.ok() && !complete) {
        std::fprintf(stderr,
                     "velmora-host: serving %s broke off: the store sent %llu of %llu bytes\n",
                     id_.c_str(), static_cast<unsigned long long>(received_),
                     static_cast<unsigned long long>(expected_));
      }
      pipe_->finish(complete);
      return;
    }
    if (mismatch_) return answer_(Unexpected(id_, *mismatch_));
    if (got.notFound()) return answer_(NotFoundReply());
    if (!got) return answer_(store_.failed(id_, got.failure()));
    answer_(Unexpected(id_, "answered HTTP " + std::to_string(got->status)));
  }

 private:
  const S3Store& store_;
  const std::string id_;
  const PictureFormat format_;
  const RangeAnswer range_;
  const std::optional<std::uint64_t> size_;
  const std::shared_ptr<BodyPipe> pipe_;
  const std::function<void(Reply)> answer_;
  bool answered_ = false;
  std::optional<Reply> whole_;  // a small picture, answered once all of it is here
  std::optional<std::string> mismatch_;
  std::uint64_t expected_ = 0;
  std::uint64_t received_ = 0;
  std::string batch_;
};

void S3Store::fetch(const RequestHead& head, const std::string& id, PictureFormat format,
                    const std::function<void(Reply)>& answer) {
  const bool headOnly = head.method == "HEAD";
  const std::optional<std::string_view> asked = head.field("Range");
  RangeAnswer range;
  std::optional<std::uint64_t> size;
  if (headOnly || asked) {
    // The size first, so that a range is answered here exactly as the
    // folder store answers it (and a 416 can name the size, which the
    // gateway's own 416 does not).
    const S3Result<std::optional<S3ObjectInfo>> info = client_->HeadObject(id);
    if (!info) return answer(failed(id, info.failure()));
    if (!info.value()) {
      Reply reply = NotFoundReply();
      reply.headOnly = headOnly;
      return answer(std::move(reply));
    }
    size = info.value()->size;
    if (asked) range = AnswerRange(*asked, *size);
    Reply reply = PictureReply(format, range, *size);
    if (headOnly || reply.status == 416) {
      reply.headOnly = headOnly;
      reply.lengthOnly = reply.status != 416;
      return answer(std::move(reply));
    }
  }

  PictureFetch fetch(*this, id, format, range, size, BodyPipe::Make(kPipeBytes, kStall, &stopping_),
                     answer);
  S3GetSinks sinks;
  sinks.onHead = [&fetch](const S3GetReply& got) { return fetch.onHead(got); };
  sinks.onBody = [&fetch](std::string_view piece) { return fetch.onBody(piece); };
  fetch.end(client_->GetObject(id, fetch.request(), sinks));
}

void S3Store::fetchOnLoop(CurlMultiDriver& multi, const std::string& id, PictureFormat format,
                          std::function<void(Reply)> answer) {
  const std::shared_ptr<BodyPipe> pipe = BodyPipe::MakeForLoop(kPipeBytes);
  auto fetch = std::make_shared<PictureFetch>(*this, id, format, RangeAnswer{}, std::nullopt, pipe,
                                              std::move(answer));
  S3GetSinks sinks;
  sinks.onHead = [fetch](const S3GetReply& got) { return fetch->onHead(got); };
  sinks.onBody = [fetch](std::string_view piece) { return fetch->onBody(piece); };
  sinks.holdBack = [fetch] { return fetch->holdBack(); };
  const std::shared_ptr<S3Transfer> transfer =
      client_->GetObjectOn(multi, id, fetch->request(), std::move(sinks),
                           [fetch](const S3Result<S3GetReply>& got) { fetch->end(got); });
  // The pipe must not keep the transfer (which holds the pipe) alive.
  if (transfer)
    pipe->onWake([weak = std::weak_ptr<S3Transfer>(transfer)] {
      if (const auto held = weak.lock()) held->resume();
    });
}

}  // namespace velmora::host
