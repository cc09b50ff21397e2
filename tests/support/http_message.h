#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// The small pieces of HTTP/1.x text that the test servers read and write.

// A whole reply: status line, the given header lines, a Content-Length line
// and the body.
std::string HttpReply(std::string_view statusLine, const std::vector<std::string>& headerLines,
                      std::string_view body = {});

// The value of a header in a message's head, by name in any letter case, with
// leading spaces dropped; empty when there is none.
std::string HeaderValue(std::string_view message, std::string_view name);

// The Content-Length of a head; 0 when there is none.
std::size_t ContentLengthOf(std::string_view head);

// The second word of a request line: "/path", or "http://host/path" in a
// request to a proxy, or "host:port" in a CONNECT.
std::string RequestTarget(std::string_view request);

// The bytes after a message's head.
std::string BodyOf(std::string_view message);

// HTTP/1.1 keeps a connection unless the request says "close"; HTTP/1.0 ends
// it after the reply unless the request asks to keep it alive.
bool ClosesAfterReply(std::string_view requestHead);

}  // namespace velmora::testing
