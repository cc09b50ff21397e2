/*
 * Builds the exact request bytes that tests compare against. It also holds two helpers: a copy
 * from byte set to string, and ScopedEnv, which saves a variable's value, sets or unsets it, and
 * restores it on destruction.
 */
#include "tests/support/wire.h"

#include <cstdlib>

namespace velmora::testing {

std::string ExpectedRequest(std::string_view verb, std::string_view target,
                            std::string_view origin, std::optional<std::string_view> agent,
                            std::string_view completedHeaders,
                            std::optional<std::string_view> body) {
  std::string wire = std::string(verb) + " " + std::string(target) + " HTTP/1.1\r\n";
  wire += "Host: " + std::string(origin) + "\r\n";
  if (agent) {
    wire += "User-Agent: " + std::string(*agent) + "\r\n";
  }
  std::string_view rest = completedHeaders;
  // This splits on CRLF and drops empty lines, so "A: 1\r\n\r\nB: 2" yields two lines. Each gets a
  // CRLF, even a last line that had none.
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) {
      wire += std::string(line) + "\r\n";
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  // An empty body still gets a line, "Content-Length: 0".
  if (body) {
    wire += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  }
  wire += "\r\n";
  if (body) {
    wire += *body;
  }
  return wire;
}

std::string AsString(const ByteSet& bytes) { return std::string(bytes.begin(), bytes.end()); }

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // The value is copied before setenv, because the pointer from getenv may not survive a later
    // change.
    previous_ = old;
  }
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace velmora::testing
