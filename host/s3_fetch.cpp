// Serving a picture from the object store: the blocking half of
// S3Store::serve, run on one of the store's serving threads.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "host/body_pipe.h"
#include "host/byte_range.h"
#include "host/picture_reply.h"
#include "host/s3_store.h"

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

  S3GetRequest request;
  if (range.kind == RangeAnswer::Kind::Part) {
    request.range = "bytes=" + std::to_string(range.first) + "-" +
                    std::to_string(range.first + range.length - 1);
  }
  const long wanted = range.kind == RangeAnswer::Kind::Part ? 206 : 200;
  const std::shared_ptr<BodyPipe> pipe = BodyPipe::Make(kPipeBytes, kStall, &stopping_);
  bool answered = false;
  std::optional<Reply> whole;  // a small picture, answered once all of it is here
  std::optional<std::string> mismatch;
  std::uint64_t expected = 0;
  std::uint64_t received = 0;
  // The store's bytes come in pieces of the transfer's buffer; they are
  // gathered into pieces of the size the connection sends, so each byte is
  // copied once on its way through.
  std::string batch;

  S3GetSinks sinks;
  sinks.onHead = [&](const S3GetReply& got) {
    const std::optional<std::uint64_t> length = ContentLength(got.headers);
    Reply reply = PictureReply(format, range, size.value_or(length.value_or(0)));
    if (got.status != wanted || !length || *length != reply.length) {
      mismatch = "answered HTTP " + std::to_string(got.status) + " with " +
                 (length ? std::to_string(*length) : std::string("no")) + " bytes for " +
                 std::to_string(reply.length);
      return false;
    }
    expected = reply.length;
    if (expected <= kPipeBytes) {
      reply.body.reserve(static_cast<std::size_t>(expected));
      whole = std::move(reply);
      return true;
    }
    reply.stream = pipe->reader();
    answered = true;
    // The head goes out now; the body follows as it comes.
    answer(std::move(reply));
    return true;
  };
  sinks.onBody = [&](std::string_view piece) {
    received += piece.size();
    if (received > expected) return false;
    if (whole) {
      whole->body.append(piece);
      return true;
    }
    while (!piece.empty()) {
      if (batch.empty()) batch.reserve(BodyStream::kPieceBytes);
      const std::size_t taken = std::min(piece.size(), BodyStream::kPieceBytes - batch.size());
      batch.append(piece.substr(0, taken));
      piece.remove_prefix(taken);
      if (batch.size() == BodyStream::kPieceBytes && !pipe->push(std::exchange(batch, {}))) {
        return false;
      }
    }
    return received < expected || batch.empty() || pipe->push(std::exchange(batch, {}));
  };
  const S3Result<S3GetReply> got = client_->GetObject(id, request, sinks);

  if (whole) {
    if (got.ok() && received == expected) return answer(std::move(*whole));
    if (got.ok() || received > expected) {
      return answer(Unexpected(
          id, "sent " + std::to_string(received) + " bytes of " + std::to_string(expected)));
    }
  }

  if (answered) {
    const bool complete = got.ok() && received == expected;
    // A client that left stops the transfer; only the store's faults are news.
    // The line is written before the client sees the cut, so whoever watches
    // both never finds the cut without its reason.
    if (!got.ok() && got.failure().kind != S3FailureKind::kStopped) {
      std::fprintf(stderr, "velmora-host: serving %s broke off: %s\n", id.c_str(),
                   DescribeS3Failure(got.failure()).c_str());
    } else if (got.ok() && !complete) {
      std::fprintf(stderr, "velmora-host: serving %s broke off: the store sent %llu of %llu bytes\n",
                   id.c_str(), static_cast<unsigned long long>(received),
                   static_cast<unsigned long long>(expected));
    }
    pipe->finish(complete);
    return;
  }
  if (mismatch) return answer(Unexpected(id, *mismatch));
  if (got.notFound()) return answer(NotFoundReply());
  if (!got) return answer(failed(id, got.failure()));
  answer(Unexpected(id, "answered HTTP " + std::to_string(got->status)));
}

}  // namespace velmora::host
