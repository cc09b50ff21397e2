#include "host/server/picture_reply.h"

#include <utility>

namespace velmora::host {

Reply TextReply(int status, std::string text) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  reply.body = std::move(text);
  return reply;
}

Reply NotFoundReply() { return TextReply(404, "no such picture or page\n"); }

Reply PictureReply(PictureFormat format, const RangeAnswer& range, std::uint64_t size) {
  Reply reply;
  reply.headers = {{"Content-Type", std::string(MimeTypeOf(format))},
                   {"Accept-Ranges", "bytes"},
                   // Content-addressed: a link's bytes never change.
                   {"Cache-Control", "public, max-age=31536000, immutable"},
                   {"X-Content-Type-Options", "nosniff"}};
  switch (range.kind) {
    case RangeAnswer::Kind::Unsatisfiable:
      reply.status = 416;
      reply.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
      break;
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
  return reply;
}

}  // namespace velmora::host
