#include "http/url.h"

#include "text/extract.h"
#include "text/text_ops.h"

namespace velmora {

Text UrlHost(const Text& url, bool domainOnly, bool keepPort) {
  Text u = LowerCase(url);
  // A "/" after the host lets the end marker below always be found.
  if (Right(u, 1) != "/") u += "/";

  Text host;
  if (Left(u, 8) == "https://") {
    host = TextBetween(u, "https://", "/");
  } else {
    if (Find(u, "http://") == -1) u = "http://" + u;
    host = TextBetween(u, "http://", "/");
  }

  if (domainOnly) {
    const TextList labels = Split(host, ".");
    if (labels.size() > 1) host = labels[labels.size() - 2] + "." + labels.back();
  }
  if (keepPort) return host;

  const TextIndex colon = Find(host, ":");
  return colon == -1 ? host : Left(host, colon - 1);
}

std::int64_t UrlPort(const Text& url) {
  const Text host = UrlHost(url, false, true);
  const TextIndex colon = FindLast(host, ":");
  if (colon != -1) return ToInteger(Right(host, Length(host) - colon));
  return Left(LowerCase(url), 5) == "https" ? 443 : 80;
}

Text UrlPath(const Text& url) {
  const Text host = UrlHost(url);
  const TextIndex a = Find(url, host, 1, true);
  const TextIndex b = Find(url, "/", a);
  if (b == -1) return "/";
  return Right(url, Length(url) - b + 1);
}

std::string PercentEncoded(std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || (keepSlash && c == '/')) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return encoded;
}

}  // namespace velmora
