#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "http/curl_handles.h"
#include "http/transfer_loop.h"

namespace velmora {

// Drives many curl transfers on one event loop, without a thread of their
// own: curl says which sockets and when to wake, the loop tells curl when
// they are ready. The transfers share the connections this driver keeps
// to the server, at most `maxConnections` at a time (more transfers wait
// for one). Used only on the loop's thread. Its handles come reset, like
// the pool's (curl_handle_pool.h).
class CurlMultiDriver final {
 public:
  CurlMultiDriver(TransferLoop& loop, std::size_t maxConnections);
  // Ends every transfer still running; their `done` is not called.
  ~CurlMultiDriver();
  CurlMultiDriver(const CurlMultiDriver&) = delete;
  CurlMultiDriver& operator=(const CurlMultiDriver&) = delete;

  TransferLoop& loop() { return loop_; }
  // Expires with the driver: work posted to the loop for a transfer (a
  // retry after its pause) looks at it before using the driver.
  std::weak_ptr<const void> lifetime() const { return lifetime_; }
  // A handle to configure and add(), from the few kept between transfers;
  // null when curl cannot make one.
  CURL* takeHandle();
  // Gives back a handle that is not (or no longer) added.
  void giveBack(CURL* handle);

  // Starts the configured transfer; `done` runs once on the loop when it
  // ends, never from within this call. False when curl refuses it. The
  // handle stays its caller's: once done or removed, it may be given back.
  bool add(CURL* handle, std::function<void(CURLcode)> done);
  // Ends a transfer before its time; its `done` is not called. Not from
  // within one of the transfer's own curl callbacks.
  void remove(CURL* handle);
  // Lets a transfer whose body callback paused it go on. Not from within
  // one of its own curl callbacks.
  void resume(CURL* handle);

 private:
  static int OnSocket(CURL* handle, curl_socket_t socket, int what, void* self, void* socketData);
  static int OnTimer(CURLM* multi, long timeoutMs, void* self);
  void act(curl_socket_t socket, int events);
  // Hands finished transfers to their `done`.
  void collect();

  TransferLoop& loop_;
  CurlMulti multi_;
  std::unordered_map<CURL*, std::function<void(CURLcode)>> running_;
  std::vector<CurlEasy> spare_;
  std::unordered_set<curl_socket_t> watched_;
  bool collecting_ = false;
  const std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velmora
