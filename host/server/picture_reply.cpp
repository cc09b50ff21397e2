#include "host/server/picture_reply.h"

#include <algorithm>
#include <utility>
#include <vector>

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

void AddServingPolicy(Reply& reply) {
  bool nosniff = false;
  for (const auto& [name, value] : reply.headers) {
    if (name == "X-Content-Type-Options") nosniff = true;
  }
  if (!nosniff) reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
}

bool NamesEntityTag(std::string_view ifNoneMatch, std::string_view tag) {
  std::string_view rest = ifNoneMatch;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view one = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (one == "*") return true;
    if (one.starts_with("W/")) one.remove_prefix(2);
    if (one == tag) return true;
  }
  return false;
}

void AddEntityTag(Reply& reply, std::string_view sha256Hex,
                  std::optional<std::string_view> ifNoneMatch) {
  if (reply.status != 200 && reply.status != 206 && reply.status != 416) return;
  const std::string tag = "\"" + std::string(sha256Hex) + "\"";
  if (ifNoneMatch && NamesEntityTag(*ifNoneMatch, tag)) {
    // The client's copy is the picture: what a 200 would say of it, no body.
    reply.status = 304;
    std::erase_if(reply.headers, [](const auto& field) {
      return field.first == "Content-Range" || field.first == "Accept-Ranges";
    });
    const bool cached =
        std::any_of(reply.headers.begin(), reply.headers.end(),
                    [](const auto& field) { return field.first == "Cache-Control"; });
    if (!cached) reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    reply.body.clear();
    reply.file.reset();
    reply.stream.reset();
    reply.offset = 0;
    reply.length = 0;
    reply.lengthOnly = false;
  }
  reply.headers.emplace_back("ETag", tag);
}

}  // namespace velmora::host
