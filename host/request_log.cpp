#include "host/request_log.h"

#include <cstdio>

namespace velmora::host {

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void RequestLog::attach(httplib::Server& server, httplib::Server::HandlerWithResponse next) {
  server.set_pre_routing_handler(
      [this, next = std::move(next)](const httplib::Request& request, httplib::Response& response) {
        start();
        return next ? next(request, response) : httplib::Server::HandlerResponse::Unhandled;
      });
  server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    write(request, response);
  });
}

void RequestLog::start() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  started_[std::this_thread::get_id()] = now;
}

void RequestLog::write(const httplib::Request& request, const httplib::Response& response) {
  std::string took = "-";
  {
    std::lock_guard lock(mutex_);
    // Requests refused before routing (bad request lines) were never timed.
    if (const auto found = started_.find(std::this_thread::get_id()); found != started_.end()) {
      took = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - found->second)
                                .count());
      started_.erase(found);
    }
  }
  std::string bytes = std::to_string(response.body.size());
  if (response.body.empty() && response.has_header("Content-Length")) {
    bytes = response.get_header_value("Content-Length");
  }
  const std::string target = request.target.empty() ? request.path : request.target;
  const std::string line = listener_ + " " + Printable(request.method) + " " + Printable(target) +
                           " " + std::to_string(response.status) + " " + bytes + " " + took +
                           "ms\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace velmora::host
