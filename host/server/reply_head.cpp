#include "host/server/reply_head.h"

#include <boost/beast/http/status.hpp>

namespace velmora::host {

namespace {

std::string ReasonOf(int status) {
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return reason.empty() ? "Unknown" : std::string(reason);
}

}  // namespace

std::string HeadOf(const Reply& reply, bool keepAlive, unsigned requestVersion) {
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonOf(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // A 304 has no body, and a length there would have to be the picture's.
  if (reply.status != 304) head += "Content-Length: " + std::to_string(reply.bodySize()) + "\r\n";
  if (!keepAlive) {
    head += "Connection: close\r\n";
  } else if (requestVersion == 10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace velmora::host
