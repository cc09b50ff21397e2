#include "host/serve/picture_listener.h"

#include <cstdio>
#include <memory>

#include "host/server/deferred_reply.h"
#include "host/server/picture_reply.h"
#include "host/sizes/size_request.h"
#include "host/store/picture_id.h"

namespace velmora::host {

namespace {

// A picture whose reply comes later (from the object store): the reply is
// named and checked against the client's copy when it comes.
class TaggedPictureExchange final : public Exchange {
 public:
  TaggedPictureExchange(std::unique_ptr<Exchange> inner, std::string sha256Hex,
                        std::optional<std::string> ifNoneMatch, bool headOnly)
      : inner_(std::move(inner)),
        sha256Hex_(std::move(sha256Hex)),
        ifNoneMatch_(std::move(ifNoneMatch)),
        headOnly_(headOnly) {}

  bool take(const char* data, std::size_t size) override { return inner_->take(data, size); }
  void finish(std::function<void(Reply)> answer) override {
    inner_->finish([answer = std::move(answer), sha256Hex = sha256Hex_, ifNoneMatch = ifNoneMatch_,
                    headOnly = headOnly_](Reply reply) {
      if (!sha256Hex.empty()) AddEntityTag(reply, sha256Hex, ifNoneMatch);
      if (headOnly) reply.headOnly = true;
      AddServingPolicy(reply);
      answer(std::move(reply));
    });
  }

 private:
  std::unique_ptr<Exchange> inner_;
  const std::string sha256Hex_;
  const std::optional<std::string> ifNoneMatch_;
  const bool headOnly_;
};

// Every reply of this listener gets the serving policy; a picture's also
// its entity tag.
RequestHandler::Start Served(RequestHandler::Start start, const RequestHead& head,
                             const std::string& sha256Hex) {
  const std::optional<std::string_view> ifNoneMatch = head.field("If-None-Match");
  if (auto* reply = std::get_if<Reply>(&start)) {
    if (!sha256Hex.empty()) AddEntityTag(*reply, sha256Hex, ifNoneMatch);
    AddServingPolicy(*reply);
    return start;
  }
  auto& exchange = std::get<std::unique_ptr<Exchange>>(start);
  std::optional<std::string> field;
  if (ifNoneMatch) field = std::string(*ifNoneMatch);
  return std::make_unique<TaggedPictureExchange>(std::move(exchange), std::string(sha256Hex),
                                                 std::move(field), head.method == "HEAD");
}

}  // namespace

Reply PictureListener::refusal(int status, const std::string& message) const {
  Reply reply = TextReply(status, message + "\n");
  AddServingPolicy(reply);
  return reply;
}

RequestHandler::Start PictureListener::start(const RequestHead& head) {
  std::string tag;
  Start start = route(head, tag);
  return Served(std::move(start), head, tag);
}

RequestHandler::Start PictureListener::route(const RequestHead& head, std::string& tag) {
  const bool readOnly = head.method == "GET" || head.method == "HEAD";
  if (!readOnly) {
    // Nothing here takes a body: a request that brings one names nothing
    // this listener has; one without is told which methods there are.
    if (head.hasBody()) return NotFoundReply();
    Reply reply = TextReply(405, "method not allowed here\n");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  const std::string_view path = head.path();
  if (path.starts_with("/large/")) {
    const std::string_view id = path.substr(7);
    const std::optional<PictureFormat> format = ParsePictureId(id);
    if (!format) return NotFoundReply();
    const SizeRequestParse size = ParseSizeRequest(head.query());
    if (!size.problem.empty()) return TextReply(400, size.problem + "\n");
    if (size.request.asked()) {
      if (sizes_ == nullptr) return TextReply(404, "no reduced copies are made here\n");
      // A picture whose uploads are all gone has no copies to show either.
      try {
        if (records_ != nullptr && records_->servableAtOnce(std::string(id)) == false) {
          return NotFoundReply();
        }
      } catch (const StoreError&) {
        return TextReply(503, "the picture store does not answer; try again later\n");
      }
      const bool webp = AcceptsWebp(head.field("Accept").value_or(""));
      tag = SizeMaker::CopyName(std::string(id), size.request, webp);
      return sizes_->serve(std::string(id), *format, size.request, webp);
    }
    tag = std::string(id.substr(0, 64));
    Start start = serveLive(head, std::string(id), *format);
    if (auto* reply = std::get_if<Reply>(&start)) reply->headOnly = head.method == "HEAD";
    return start;
  }
  if (path == "/healthz") return health_.answer(head);
  Reply reply = NotFoundReply();
  if (path == "/") {
    reply.status = 200;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = IndexPage();
  }
  reply.headOnly = head.method == "HEAD";
  return reply;
}

RequestHandler::Start PictureListener::serveLive(const RequestHead& head, const std::string& id,
                                                 PictureFormat format) {
  if (records_ == nullptr) return store_.serve(head, id, format);
  try {
    if (const std::optional<bool> servable = records_->servableAtOnce(id)) {
      return *servable ? store_.serve(head, id, format) : Start(NotFoundReply());
    }
  } catch (const StoreError& error) {
    std::fprintf(stderr, "velmora-host: cannot read the records of %s: %s\n", id.c_str(),
                 error.what());
    return TextReply(503, "the picture store does not answer; try again later\n");
  }
  // The records are asked on their own thread, and the store from there.
  return std::make_unique<DeferredReply>([this, head, id,
                                          format](std::function<void(Reply)> answer) {
    records_->run([this, head, id, format, answer = std::move(answer)]() mutable {
      bool servable = false;
      try {
        servable = records_->servable(id);
      } catch (const StoreError& error) {
        std::fprintf(stderr, "velmora-host: cannot read the records of %s: %s\n", id.c_str(),
                     error.what());
        return answer(TextReply(503, "the picture store does not answer; try again later\n"));
      }
      if (!servable) {
        Reply reply = NotFoundReply();
        reply.headOnly = head.method == "HEAD";
        return answer(std::move(reply));
      }
      // Asked from here, off the connection's loop, the store serves the
      // picture from a serving thread of its own.
      RequestHead away = head;
      away.loop = nullptr;
      Start start = store_.serve(away, id, format);
      if (auto* reply = std::get_if<Reply>(&start)) {
        reply->headOnly = head.method == "HEAD";
        return answer(std::move(*reply));
      }
      // The store's own exchange answers later; the answer keeps it alive
      // until then.
      std::shared_ptr<Exchange> exchange = std::move(std::get<std::unique_ptr<Exchange>>(start));
      exchange->finish([exchange, answer = std::move(answer)](Reply reply) mutable {
        answer(std::move(reply));
      });
    });
  });
}

std::string IndexPage() {
  return R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>velmora-host</title></head>
<body>
<h1>velmora-host</h1>
<p>A small self-hosted picture host for Velmora, the desktop picture
uploader. Pictures are uploaded over plain HTTP to the upload listener
(<code>POST /wb/x.php</code> or <code>POST /upload</code>, with the picture's
bytes as the body or as the file part of a multipart/form-data form) and served
here as <code>/large/&lt;id&gt;</code>, where the id is the SHA-256 of the
picture plus its extension.</p>
<p>Accepted: JPEG, PNG, GIF, BMP, WebP, ICO, CUR and PCX.</p>
</body>
</html>
)";
}

}  // namespace velmora::host
