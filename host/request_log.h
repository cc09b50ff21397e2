#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace velmora::host {

// Writes one line per answered request to stderr: listener, method, target,
// status, body bytes sent and milliseconds taken. The server handles each
// connection on one thread at a time, so the thread identifies the request
// whose start was noted.
class RequestLog final {
 public:
  explicit RequestLog(std::string listener) : listener_(std::move(listener)) {}
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Hooks the log into the server. The log must outlive it. The server has
  // one pre-routing handler; `next` runs in it after the start is noted.
  void attach(httplib::Server& server, httplib::Server::HandlerWithResponse next = nullptr);
  // Notes the start of the thread's request, for answers given before the
  // server routes it (a refused 100-continue).
  void start();

 private:
  void write(const httplib::Request& request, const httplib::Response& response);

  std::string listener_;
  std::mutex mutex_;
  std::unordered_map<std::thread::id, std::chrono::steady_clock::time_point> started_;
};

// Control characters of a request target shown as \xNN, so a crafted path
// cannot forge log lines.
std::string Printable(const std::string& text);

}  // namespace velmora::host
