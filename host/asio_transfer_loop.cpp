#include "host/asio_transfer_loop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <unordered_map>
#include <utility>

namespace velmora::host {
namespace {

namespace net = boost::asio;
using boost::system::error_code;

class AsioTransferLoop final : public TransferLoop {
 public:
  explicit AsioTransferLoop(net::io_context& io) : io_(io), wake_(io) {}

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

  void wakeAfter(std::chrono::milliseconds delay, std::function<void()> wake) override {
    wake_.expires_after(delay);  // an earlier wait ends as aborted
    wake_.async_wait([wake = std::move(wake)](error_code error) {
      if (!error) wake();
    });
  }

  void cancelWake() override { wake_.cancel(); }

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

  net::io_context& io_;
  net::steady_timer wake_;
  std::unordered_map<int, std::shared_ptr<Watch>> watches_;
};

}  // namespace

std::unique_ptr<TransferLoop> MakeTransferLoop(boost::asio::io_context& io) {
  return std::make_unique<AsioTransferLoop>(io);
}

}  // namespace velmora::host
