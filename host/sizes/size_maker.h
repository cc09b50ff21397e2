#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/server/exchange.h"
#include "host/server/work_queue.h"
#include "host/sizes/size_request.h"
#include "host/store/picture_store.h"
#include "picture/picture_format.h"

namespace velmora::host {

// GET /large/<id>?w=N&h=N: a reduced copy of the picture, made once on a
// thread of its own (decoding takes long enough to hold up every
// connection of a loop) and kept by the store (a folder of the data folder,
// or objects under sizes/ in the bucket), so that every later request is a
// read of the copy. At most `threads` copies are made at once and a few
// more wait; beyond that the answer is 503, so that a flood of requests for
// new sizes costs a bounded amount of memory and time.
class SizeMaker final {
 public:
  SizeMaker(PictureStore& store, std::uint64_t maxPictureBytes, unsigned threads = 2);

  // The copy of `id` (of `format`) at `size`: WebP when `acceptsWebp`.
  RequestHandler::Start serve(const std::string& id, PictureFormat format, const SizeRequest& size,
                              bool acceptsWebp);

  // The name a copy is kept and tagged under.
  static std::string CopyName(const std::string& id, const SizeRequest& size, bool webp);

  // Copies are no longer made; the work queued is finished.
  void stop() { making_.drain(); }

 private:
  Reply make(const std::string& id, const SizeRequest& size, bool webp);

  PictureStore& store_;
  const std::uint64_t maxPictureBytes_;
  const unsigned waitingLimit_;
  std::atomic<unsigned> waiting_{0};
  WorkQueue making_;
};

// Whether an Accept field names image/webp itself with a quality above
// zero; image/* does not count, as browsers that send it take JPEG anyway.
bool AcceptsWebp(std::string_view accept);

}  // namespace velmora::host
