#include "http/curl_multi_driver.h"

#include <utility>

#include "http/curl_calls.h"

namespace velmora {
namespace {

// Handles kept for the next transfers; the rest are freed when given back.
constexpr std::size_t kSpareHandles = 32;

}  // namespace

CurlMultiDriver::CurlMultiDriver(TransferLoop& loop, std::size_t maxConnections)
    : loop_(loop), multi_(CurlMultiInit()) {
  if (!multi_) return;
  CURLM* multi = multi_.get();
  CurlMultiSetOpt(multi, CURLMOPT_SOCKETFUNCTION, &CurlMultiDriver::OnSocket);
  CurlMultiSetOpt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
  CurlMultiSetOpt(multi, CURLMOPT_TIMERFUNCTION, &CurlMultiDriver::OnTimer);
  CurlMultiSetOpt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(this));
  CurlMultiSetOpt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(maxConnections));
  CurlMultiSetOpt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(maxConnections));
}

CurlMultiDriver::~CurlMultiDriver() {
  for (auto& [handle, done] : running_) CurlMultiRemoveHandle(multi_.get(), handle);
  // Their owners free the handles as the callbacks holding them go.
  std::unordered_map<CURL*, std::function<void(CURLcode)>> ended = std::move(running_);
  running_.clear();
  ended.clear();
  spare_.clear();
  // Closes the kept connections, which forgets their sockets.
  multi_.reset();
  // Whatever curl did not say it was done with, the loop stops watching:
  // nothing may call into this driver once it has gone.
  for (const curl_socket_t socket : watched_) loop_.forget(socket);
  loop_.cancelWake();
}

CURL* CurlMultiDriver::takeHandle() {
  if (spare_.empty()) return CurlEasyInit();
  CURL* handle = spare_.back().release();
  spare_.pop_back();
  return handle;
}

void CurlMultiDriver::giveBack(CURL* handle) {
  if (handle == nullptr) return;
  CurlEasy owned(handle);
  if (spare_.size() >= kSpareHandles) return;
  // No option of the last transfer may carry over to the next.
  CurlEasyReset(handle);
  spare_.push_back(std::move(owned));
}

bool CurlMultiDriver::add(CURL* handle, std::function<void(CURLcode)> done) {
  if (!multi_ || handle == nullptr) return false;
  running_[handle] = std::move(done);
  if (CurlMultiAddHandle(multi_.get(), handle) != CURLM_OK) {
    running_.erase(handle);
    return false;
  }
  return true;
}

void CurlMultiDriver::remove(CURL* handle) {
  if (running_.erase(handle) == 0) return;
  CurlMultiRemoveHandle(multi_.get(), handle);
}

void CurlMultiDriver::resume(CURL* handle) {
  if (!running_.contains(handle)) return;
  // May deliver what curl held back at once, and may finish the transfer.
  CurlEasyPause(handle, CURLPAUSE_CONT);
  collect();
}

int CurlMultiDriver::OnSocket(CURL*, curl_socket_t socket, int what, void* opaque, void*) {
  auto* self = static_cast<CurlMultiDriver*>(opaque);
  if (what == CURL_POLL_REMOVE) {
    self->loop_.forget(socket);
    self->watched_.erase(socket);
    return 0;
  }
  self->watched_.insert(socket);
  unsigned wants = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) wants |= TransferLoop::kReadable;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) wants |= TransferLoop::kWritable;
  self->loop_.watch(socket, wants, [self, socket](unsigned ready) {
    self->act(socket, (ready & TransferLoop::kReadable ? CURL_CSELECT_IN : 0) |
                          (ready & TransferLoop::kWritable ? CURL_CSELECT_OUT : 0));
  });
  return 0;
}

int CurlMultiDriver::OnTimer(CURLM*, long timeoutMs, void* opaque) {
  auto* self = static_cast<CurlMultiDriver*>(opaque);
  if (timeoutMs < 0) {
    self->loop_.cancelWake();
    return 0;
  }
  // Even a wake-up due now goes through the loop: curl may not be called
  // back from within this callback.
  self->loop_.wakeAfter(std::chrono::milliseconds(timeoutMs),
                        [self] { self->act(CURL_SOCKET_TIMEOUT, 0); });
  return 0;
}

void CurlMultiDriver::act(curl_socket_t socket, int events) {
  int running = 0;
  CurlMultiSocketAction(multi_.get(), socket, events, &running);
  collect();
}

void CurlMultiDriver::collect() {
  // A `done` that starts another transfer (a retry) lands here again.
  if (collecting_) return;
  collecting_ = true;
  int left = 0;
  while (CURLMsg* message = CurlMultiInfoRead(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* handle = message->easy_handle;
    const CURLcode result = message->data.result;
    CurlMultiRemoveHandle(multi_.get(), handle);
    const auto found = running_.find(handle);
    if (found == running_.end()) continue;
    std::function<void(CURLcode)> done = std::move(found->second);
    running_.erase(found);
    done(result);
  }
  collecting_ = false;
}

}  // namespace velmora
