#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "host/server/exchange.h"

namespace velmora::host {

// The exchange of a request whose reply needs work that may block (the
// object store, a disk probe): `work` gets the answer function once the
// request is in, and hands it on to a thread that may wait. The request's
// body, if it has one, is not wanted.
class DeferredReply final : public Exchange {
 public:
  using Work = std::function<void(std::function<void(Reply)> answer)>;
  explicit DeferredReply(Work work) : work_(std::move(work)) {}

  bool take(const char*, std::size_t) override { return false; }
  void finish(std::function<void(Reply)> answer) override { work_(std::move(answer)); }

 private:
  Work work_;
};

}  // namespace velmora::host
