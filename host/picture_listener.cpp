#include "host/picture_listener.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "host/byte_range.h"
#include "host/picture_id.h"

namespace velmora::host {

namespace {

Reply TextReply(int status, std::string text) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  reply.body = std::move(text);
  return reply;
}

Reply NotFound() { return TextReply(404, "no such picture or page\n"); }

}  // namespace

Reply PictureListener::refusal(int status, const std::string& message) const {
  return TextReply(status, message + "\n");
}

RequestHandler::Start PictureListener::start(const RequestHead& head) {
  const bool readOnly = head.method == "GET" || head.method == "HEAD";
  if (!readOnly) {
    // Nothing here takes a body: a request that brings one names nothing
    // this listener has; one without is told which methods there are.
    if (head.hasBody()) return NotFound();
    Reply reply = TextReply(405, "method not allowed here\n");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  Reply reply = NotFound();
  const std::string_view path = head.path();
  if (path == "/") {
    reply.status = 200;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = IndexPage();
  } else if (path.starts_with("/large/")) {
    reply = picture(head, path.substr(7));
  }
  reply.headOnly = head.method == "HEAD";
  return reply;
}

Reply PictureListener::picture(const RequestHead& head, std::string_view id) const {
  // Only exact identifiers become file names: nothing else can name a file
  // outside the picture folder (or a temporary one inside it).
  const std::optional<PictureFormat> format = ParsePictureId(id);
  if (!format) return NotFound();
  auto file = std::make_shared<const UniqueFd>(
      open(store_.pathOf(std::string(id)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!*file || fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) return NotFound();
  const auto size = static_cast<std::uint64_t>(info.st_size);

  Reply reply;
  reply.headers = {{"Content-Type", std::string(MimeTypeOf(*format))},
                   {"Accept-Ranges", "bytes"},
                   // Content-addressed: a link's bytes never change.
                   {"Cache-Control", "public, max-age=31536000, immutable"},
                   {"X-Content-Type-Options", "nosniff"}};
  RangeAnswer range;
  if (const auto asked = head.field("Range")) range = AnswerRange(*asked, size);
  switch (range.kind) {
    case RangeAnswer::Kind::Unsatisfiable:
      reply.status = 416;
      reply.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
      return reply;
    case RangeAnswer::Kind::Part:
      reply.status = 206;
      reply.headers.emplace_back("Content-Range",
                                 "bytes " + std::to_string(range.first) + "-" +
                                     std::to_string(range.first + range.length - 1) + "/" +
                                     std::to_string(size));
      reply.offset = range.first;
      reply.length = range.length;
      break;
    case RangeAnswer::Kind::Whole:
      reply.status = 200;
      reply.length = size;
      break;
  }
  reply.file = std::move(file);
  return reply;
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
