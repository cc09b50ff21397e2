#include "host/serve/picture_listener.h"

#include <cstdio>
#include <memory>

#include "host/server/deferred_reply.h"
#include "host/server/picture_reply.h"
#include "host/store/picture_id.h"

namespace velmora::host {

Reply PictureListener::refusal(int status, const std::string& message) const {
  return TextReply(status, message + "\n");
}

RequestHandler::Start PictureListener::start(const RequestHead& head) {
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
    Start start = format ? serveLive(head, std::string(id), *format) : Start(NotFoundReply());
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
