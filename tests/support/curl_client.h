#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

struct CurlRequest {
  std::string url{};
  // Replaces the method on the request line (e.g. a POST without a body).
  const char* method = nullptr;
  // A HEAD request: the reply's head only.
  bool headOnly = false;
  // Follows redirects (to another server too), trusting `caFile` there.
  bool followRedirects = false;
  // POSTs this body when set (the empty body too).
  const std::string* body = nullptr;
  // Sends the body in chunks, without a declared length.
  bool chunked = false;
  // Asks for 100 Continue before sending the body, as curl does for big ones.
  bool expectContinue = false;
  // TLS peers are always verified; this is the authority to trust.
  std::filesystem::path caFile{};
  bool http10 = false;
  // Sends the path exactly as written, dot segments and all.
  bool pathAsIs = false;
  // Sends this on the request line instead of the URL's path, e.g. the
  // absolute form "https://host/large/ID" that proxies send.
  std::string requestTarget{};
  // Extra request header lines ("Name: value").
  std::vector<std::string> headers{};
  // Replaces the body's Content-Type (image/png by default).
  std::string contentType = "image/png";
  // Ends a transfer that hangs; never a measure of speed.
  long guardSeconds = 60;
  // Sends the request from this local address (a loopback one).
  std::string fromAddress{};
};

struct CurlReply {
  CURLcode code = CURLE_OK;
  std::string error;  // curl's own words when code is not CURLE_OK
  long status = 0;
  std::string body;
  std::string contentType;
  curl_off_t contentLength = -1;
  // The reply's head as received, status line and fields.
  std::string head;
};

CurlReply Perform(const CurlRequest& request);

// The upload as the desktop client makes it: raw bytes to /wb/x.php?up...
CurlReply Upload(const std::string& uploadHost, const std::string& bytes);
// The value right after the first colon-and-quote pair, up to the next
// quote: what clients take as the picture's identifier.
std::string FirstQuotedValue(const std::string& reply);
// One field of a reply's head (CurlReply::head), or "" without it.
std::string FieldOf(const std::string& head, const std::string& name);

}  // namespace velmora::testing
