// URL decomposition and cookie merging take whatever a server or a caller
// hands them; any bytes must give a value, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cookies.h"
#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\n');
  const Text first(bytes.substr(0, cut));
  const Text second(cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1));

  UrlHost(first, true, true);
  UrlHost(first);
  UrlPort(first);
  UrlPath(first);
  Text cookies = first, reply = second;
  MergeCookies(cookies, reply);
  return 0;
}
