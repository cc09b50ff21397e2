#include "http/transfer_url.h"

#include "http/url.h"
#include "text/text_ops.h"

namespace velmora {

std::string TransferUrl(const Text& url) {
  // Only the first five characters decide, so a URL without a scheme whose
  // host begins with "https" is reached over TLS too.
  const bool tls = LowerCase(Left(url, 5)) == Text("https");
  return std::string(tls ? "https://" : "http://") + UrlHost(url).str() + ":" +
         std::to_string(UrlPort(url)) + UrlPath(url).str();
}

}  // namespace velmora
