#include "http/transfer_url.h"

#include "http/url.h"
#include "text/text_ops.h"

namespace velmora {

std::string TransferUrl(const Text& url) {
  // Only the first five characters decide, so a URL without a scheme whose
  // host begins with "https" is reached over TLS too.
  const bool tls = LowerCase(Left(url, 5)) == Text("https");
  // An IPv6 literal keeps its brackets: its own colons are not the port's.
  const Text authority = UrlHost(url, false, true);
  if (Left(authority, 1) == "[") {
    const TextIndex close = Find(authority, "]");
    if (close != -1) {
      const Text afterAddress = Right(authority, Length(authority) - close);
      const std::string port = Left(afterAddress, 1) == ":"
                                   ? Right(afterAddress, Length(afterAddress) - 1).str()
                                   : std::string(tls ? "443" : "80");
      return std::string(tls ? "https://" : "http://") + Left(authority, close).str() + ":" + port +
             UrlPath(url).str();
    }
  }
  return std::string(tls ? "https://" : "http://") + UrlHost(url).str() + ":" +
         std::to_string(UrlPort(url)) + UrlPath(url).str();
}

}  // namespace velmora
