#include "host/server/asio_transfer_loop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace velmora::host {
namespace {

namespace net = boost::asio;
using boost::system::error_code;

class AsioTransferLoop final : public TransferLoop {
 public:
  explicit AsioTransferLoop(net::io_context& io) : io_(io), timer_(io) {}

  ~AsioTransferLoop() override {
    // The sockets are their owners' to close.
    for (auto& [socket, watch] : watches_) release(*watch);
  }

  void watch(int socket, unsigned wants, std::function<void(unsigned)> ready) override {
    std::shared_ptr<Watch>& slot = watches_[socket];
    if (!slot) slot = std::make_shared<Watch>(io_, socket);
    slot->wants = wants;
    slot->ready = std::move(ready);
    arm(slot);
  }

  void forget(int socket) override {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return;
    release(*found->second);
    watches_.erase(found);
  }

  // curl moves its one timeout at almost every step of a transfer, and
  // reprogramming the loop's timer each time is a system call (on a virtual
  // machine, a trap as well). So the timer only ever moves earlier: a wake
  // that comes too soon, or for a wish since withdrawn, sleeps on.
  void wakeAfter(std::chrono::milliseconds delay, std::function<void()> wake) override {
    const std::uint64_t wish = ++wish_;
    wake_ = std::move(wake);
    if (delay.count() <= 0) {
      due_.reset();
      net::post(io_, [this, alive = std::weak_ptr<char>(alive_), wish] {
        if (!alive.expired() && wish == wish_) fire();
      });
      return;
    }
    due_ = Clock::now() + delay;
    if (!armedFor_ || *armedFor_ > *due_) arm(*due_);
  }

  void cancelWake() override {
    ++wish_;
    due_.reset();
    wake_ = nullptr;
  }

  void post(std::function<void()> work) override { net::post(io_, std::move(work)); }

  void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
    auto timer = std::make_shared<net::steady_timer>(io_, delay);
    timer->async_wait([timer, work = std::move(work)](error_code error) {
      if (!error) work();
    });
  }

 private:
  struct Watch {
    Watch(net::io_context& io, int socket) : descriptor(io, socket) {}
    net::posix::stream_descriptor descriptor;
    unsigned wants = 0;
    std::function<void(unsigned)> ready;
    bool waiting[2] = {false, false};  // for reading, for writing
    bool gone = false;
  };

  static void release(Watch& watch) {
    watch.gone = true;
    // Ends the waits as aborted, and leaves the socket open.
    watch.descriptor.release();
  }

  // A wait per readiness wanted; a wait no longer wanted when it ends is
  // not reported. Each wait asks the kernel afresh, so readiness that came
  // before it (bytes curl left unread) is seen as well.
  void arm(const std::shared_ptr<Watch>& watch) {
    for (const unsigned kind : {kReadable, kWritable}) {
      const int slot = kind == kReadable ? 0 : 1;
      if (!(watch->wants & kind) || watch->waiting[slot]) continue;
      watch->waiting[slot] = true;
      watch->descriptor.async_wait(kind == kReadable ? net::posix::descriptor_base::wait_read
                                                     : net::posix::descriptor_base::wait_write,
                                   [this, watch, kind, slot](error_code error) {
                                     watch->waiting[slot] = false;
                                     if (error || watch->gone || !(watch->wants & kind)) return;
                                     // Copied: the call may replace the watch's callback.
                                     const std::function<void(unsigned)> ready = watch->ready;
                                     ready(kind);
                                     if (!watch->gone) arm(watch);
                                   });
    }
  }

  using Clock = net::steady_timer::clock_type;

  void arm(Clock::time_point when) {
    armedFor_ = when;
    timer_.expires_at(when);  // a wait it replaces ends as aborted
    timer_.async_wait([this](error_code error) {
      if (error) return;
      armedFor_.reset();
      if (!due_) return;
      if (Clock::now() < *due_) return arm(*due_);
      fire();
    });
  }

  void fire() {
    ++wish_;
    due_.reset();
    // The wake may ask for the next one.
    const std::function<void()> wake = std::move(wake_);
    wake_ = nullptr;
    if (wake) wake();
  }

  net::io_context& io_;
  net::steady_timer timer_;
  std::function<void()> wake_;
  std::optional<Clock::time_point> due_;       // when the wake is wanted
  std::optional<Clock::time_point> armedFor_;  // when the timer goes off
  std::uint64_t wish_ = 0;                     // which wish a posted wake is for
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::unordered_map<int, std::shared_ptr<Watch>> watches_;
};

}  // namespace

std::unique_ptr<TransferLoop> MakeTransferLoop(boost::asio::io_context& io) {
  return std::make_unique<AsioTransferLoop>(io);
}

}  // namespace velmora::host
