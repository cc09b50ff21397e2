#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "host/server/exchange.h"
#include "host/server/work_queue.h"
#include "host/store/picture_store.h"

namespace velmora::host {

// GET /healthz for load balancers: 200 while the store answers, 503 while
// it does not. However many probes come, the store is asked at most once
// per `freshFor`, on a thread of its own; probes that come meanwhile wait
// for that one answer. A change of the answer is logged once.
class StoreHealth final {
 public:
  explicit StoreHealth(PictureStore& store,
                       std::chrono::milliseconds freshFor = std::chrono::seconds(1));
  StoreHealth(const StoreHealth&) = delete;
  StoreHealth& operator=(const StoreHealth&) = delete;

  // Asks the store now, without waiting for the answer (at start-up, so that
  // a store that does not answer shows in the log at once).
  void prime();
  // The reply to a GET or HEAD of /healthz.
  RequestHandler::Start answer(const RequestHead& head);
  // Finishes the check in progress and asks no more.
  void stop();

 private:
  using Waiter = std::function<void(bool ok)>;
  // Calls `waiter` with a fresh answer: at once, or after a check.
  void whenKnown(Waiter waiter);
  void check();

  PictureStore& store_;
  const std::chrono::milliseconds freshFor_;
  std::mutex mutex_;
  std::optional<bool> lastOk_;
  std::chrono::steady_clock::time_point checkedAt_{};
  bool checking_ = false;
  std::vector<Waiter> waiters_;
  WorkQueue queue_{1};
};

}  // namespace velmora::host
