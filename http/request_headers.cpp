#include "http/request_headers.h"

#include "text/extract.h"
#include "text/text_ops.h"

namespace velmora {

Text DefaultAgent() {
  return "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Xorb; .NET CLR 2.0.50727; "
         ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
}

Text ChooseAgent(const Text& headers) {
  if (Find(headers, "User-Agent:", 0, true) == -1) {
    return DefaultAgent();
  }
  Text agent = TrimBothEnds(TextBetween(headers, "User-Agent:", "\r\n"));
  if (agent.empty()) {
    // No line break after the name: the line is the last one. When it stands
    // alone, the first colon of the whole text is its own.
    agent = HeaderValue(headers);
  }
  return agent;
}

void CompleteHeaders(Text& headers, const Text& url, const Text& cookies) {
  // A substring test on purpose: a longer name that ends in one of these, or
  // the text inside a value (the Referer URL included), counts as present.
  const auto mentions = [&headers](const Text& name) { return Find(headers, name) != -1; };

  if (!mentions("Referer:")) {
    headers += headers.empty() ? Text("Referer: ") + url : Text("\r\nReferer: ") + url;
  }
  if (!mentions("Accept:")) {
    headers += "\r\nAccept: */*";
  }
  if (!mentions("Accept-Language:")) {
    headers += "\r\nAccept-Language: zh-cn";
  }
  if (!mentions("Content-Type:")) {
    headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  if (!cookies.empty()) {
    headers += Text("\r\nCookie: ") + cookies;
  }
}

}  // namespace velmora
