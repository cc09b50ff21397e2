#include "host/sizes/size_maker.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "host/server/deferred_reply.h"
#include "host/server/picture_reply.h"
#include "host/sizes/reduced_picture.h"

namespace velmora::host {

namespace {

Reply CopyReply(std::string bytes, std::string type) {
  Reply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", std::move(type)},
                   // The copy of a content-addressed picture at one size
                   // never changes either; which format depends on Accept.
                   {"Cache-Control", "public, max-age=31536000, immutable"},
                   {"Vary", "Accept"}};
  reply.body = std::move(bytes);
  return reply;
}

std::string_view TypeOfCopy(std::string_view name) {
  if (name.ends_with(".webp")) return "image/webp";
  if (name.ends_with(".png")) return "image/png";
  return "image/jpeg";
}

}  // namespace

bool AcceptsWebp(std::string_view accept) {
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const std::size_t semicolon = item.find(';');
    std::string_view type = item.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    if (type != "image/webp") continue;
    // "q=0" says the type is not acceptable.
    const std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon);
    const std::size_t q = parameters.find("q=");
    if (q == std::string_view::npos) return true;
    const std::string value(parameters.substr(q + 2, 5));
    return std::strtod(value.c_str(), nullptr) > 0;
  }
  return false;
}

SizeMaker::SizeMaker(PictureStore& store, std::uint64_t maxPictureBytes, unsigned threads)
    : store_(store),
      maxPictureBytes_(maxPictureBytes),
      waitingLimit_(threads * 4),
      making_(threads) {}

std::string SizeMaker::CopyName(const std::string& id, const SizeRequest& size, bool webp) {
  // The copy's format follows from the picture's for JPEG or PNG; only WebP
  // is asked for, so only it needs its own name.
  return id + "." + size.name() + (webp ? ".webp" : "");
}

RequestHandler::Start SizeMaker::serve(const std::string& id, PictureFormat /*format*/,
                                       const SizeRequest& size, bool acceptsWebp) {
  if (waiting_.fetch_add(1) >= waitingLimit_) {
    waiting_.fetch_sub(1);
    Reply reply = TextReply(503, "too many reduced copies are being made; try again soon\n");
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
  }
  return std::make_unique<DeferredReply>(
      [this, id, size, acceptsWebp](std::function<void(Reply)> answer) {
        making_.post([this, id, size, acceptsWebp, answer = std::move(answer)] {
          Reply reply = make(id, size, acceptsWebp);
          waiting_.fetch_sub(1);
          answer(std::move(reply));
        });
      });
}

Reply SizeMaker::make(const std::string& id, const SizeRequest& size, bool webp) {
  const std::string name = CopyName(id, size, webp);
  // The kept copy's name carries no format of its own for JPEG or PNG: the
  // first bytes say which it is.
  if (std::optional<std::string> kept = store_.readCopy(name)) {
    const PictureFormat format = SniffPictureFormat(
        std::span(reinterpret_cast<const std::uint8_t*>(kept->data()), kept->size()));
    const std::string type =
        webp ? std::string(TypeOfCopy(".webp")) : std::string(MimeTypeOf(format));
    return CopyReply(std::move(*kept), type);
  }
  const PictureRead read = store_.readPicture(id, maxPictureBytes_);
  if (read.missing) return NotFoundReply();
  if (!read.bytes) return TextReply(503, "the picture store does not answer; try again later\n");
  ReducedPicture reduced = MakeReducedPicture(
      std::span(reinterpret_cast<const std::uint8_t*>(read.bytes->data()), read.bytes->size()),
      size, webp ? ReducedFormat::kWebp : ReducedFormat::kJpegOrPng);
  if (reduced.status != 200) return TextReply(reduced.status, reduced.problem + "\n");
  store_.keepCopy(name, reduced.bytes, reduced.type);
  return CopyReply(std::move(reduced.bytes), std::move(reduced.type));
}

}  // namespace velmora::host
