#include "tests/support/http_message.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmora::testing {
namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

}  // namespace

std::string HttpReply(std::string_view statusLine, const std::vector<std::string>& headerLines,
                      std::string_view body) {
  std::string reply(statusLine);
  reply += "\r\n";
  for (const std::string& line : headerLines) {
    reply += line + "\r\n";
  }
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  reply += body;
  return reply;
}

std::string HeaderValue(std::string_view message, std::string_view name) {
  // Only the head counts, whatever the body holds.
  const std::size_t headEnd = message.find("\r\n\r\n");
  const std::string_view head =
      headEnd == std::string_view::npos ? message : message.substr(0, headEnd + 2);
  const std::string lowered = Lowered(head);
  const std::string wanted = "\r\n" + Lowered(name) + ":";
  const std::size_t at = lowered.find(wanted);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t start = at + wanted.size();
  const std::size_t end = lowered.find("\r\n", start);
  std::string value(head.substr(start, end == std::string::npos ? end : end - start));
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

std::size_t ContentLengthOf(std::string_view head) {
  return std::strtoull(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
}

std::string RequestTarget(std::string_view request) {
  const std::string_view line = request.substr(0, request.find("\r\n"));
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t second = line.find(' ', first + 1);
  return std::string(line.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

std::string BodyOf(std::string_view message) {
  const std::size_t end = message.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(message.substr(end + 4));
}

bool ClosesAfterReply(std::string_view requestHead) {
  const std::string connection = Lowered(HeaderValue(requestHead, "Connection"));
  const std::string_view requestLine = requestHead.substr(0, requestHead.find("\r\n"));
  if (requestLine.ends_with(" HTTP/1.0")) {
    return connection != "keep-alive";
  }
  return connection == "close";
}

}  // namespace velmora::testing
