#include "host/store/store_health.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "host/server/deferred_reply.h"
#include "host/server/picture_reply.h"

namespace velmora::host {

namespace {

Reply HealthReply(bool ok, bool headOnly) {
  Reply reply = TextReply(ok ? 200 : 503, ok ? "ok\n" : "the picture store does not answer\n");
  // A probe must see the store as it is now, never a copy of a past answer.
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headOnly = headOnly;
  return reply;
}

}  // namespace

StoreHealth::StoreHealth(PictureStore& store, std::chrono::milliseconds freshFor)
    : store_(store), freshFor_(freshFor) {}

void StoreHealth::prime() {
  whenKnown([](bool) {});
}

RequestHandler::Start StoreHealth::answer(const RequestHead& head) {
  const bool headOnly = head.method == "HEAD";
  {
    std::lock_guard lock(mutex_);
    if (lastOk_ && std::chrono::steady_clock::now() - checkedAt_ < freshFor_) {
      return HealthReply(*lastOk_, headOnly);
    }
  }
  return std::make_unique<DeferredReply>([this, headOnly](std::function<void(Reply)> reply) {
    whenKnown([reply = std::move(reply), headOnly](bool ok) { reply(HealthReply(ok, headOnly)); });
  });
}

void StoreHealth::whenKnown(Waiter waiter) {
  std::optional<bool> known;
  {
    std::lock_guard lock(mutex_);
    if (lastOk_ && std::chrono::steady_clock::now() - checkedAt_ < freshFor_) {
      known = lastOk_;
    } else {
      waiters_.push_back(std::move(waiter));
      if (checking_) return;
      checking_ = true;
    }
  }
  if (known) return waiter(*known);
  queue_.post([this] { check(); });
}

void StoreHealth::check() {
  StoreHealthReport report;
  try {
    report = store_.health();
  } catch (const std::exception& error) {
    report = {false, error.what()};
  }
  std::vector<Waiter> waiters;
  std::optional<bool> before;
  {
    std::lock_guard lock(mutex_);
    before = lastOk_;
    lastOk_ = report.ok;
    checkedAt_ = std::chrono::steady_clock::now();
    checking_ = false;
    waiters.swap(waiters_);
  }
  if (!report.ok && before != false) {
    std::fprintf(stderr, "velmora-host: the picture store does not answer: %s\n",
                 report.problem.c_str());
  } else if (report.ok && before == false) {
    std::fprintf(stderr, "velmora-host: the picture store answers again\n");
  }
  for (Waiter& waiter : waiters) waiter(report.ok);
}

void StoreHealth::stop() { queue_.drain(); }

}  // namespace velmora::host
