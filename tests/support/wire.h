#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace velmora::testing {

// The request bytes that HttpRequest puts on the wire: the request line, the
// Host line, the agent line when the header text names no User-Agent, every
// non-empty line of the completed header text in its order, and with a body
// its Content-Length line, then the blank line and the body.
std::string ExpectedRequest(std::string_view verb, std::string_view target,
                            std::string_view origin, std::optional<std::string_view> agent,
                            std::string_view completedHeaders,
                            std::optional<std::string_view> body);

std::string AsString(const ByteSet& bytes);

// Sets an environment variable for the life of the object, then puts back
// what was there before.
class ScopedEnv final {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace velmora::testing
