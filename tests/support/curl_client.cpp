#include "tests/support/curl_client.h"

#include <memory>

namespace velmora::testing {

namespace {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct ChunkedBody {
  const std::string* bytes;
  std::size_t sent = 0;
};

std::size_t Feed(char* buffer, std::size_t size, std::size_t count, void* source) {
  auto* body = static_cast<ChunkedBody*>(source);
  const std::size_t n = std::min(size * count, body->bytes->size() - body->sent);
  body->bytes->copy(buffer, n, body->sent);
  body->sent += n;
  return n;
}

}  // namespace

CurlReply Perform(const CurlRequest& request) {
  // Once, before any handle, whichever test thread gets here first.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  std::unique_ptr<curl_slist, CurlFree> headers;
  CurlReply reply;
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, Collect);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply.head);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.guardSeconds);
  if (!request.fromAddress.empty()) {
    curl_easy_setopt(handle, CURLOPT_INTERFACE, ("host!" + request.fromAddress).c_str());
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
  if (request.http10) curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (request.method != nullptr) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method);
  if (request.headOnly) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  if (request.followRedirects) curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  if (request.pathAsIs) curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  if (!request.requestTarget.empty()) {
    curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, request.requestTarget.c_str());
  }
  ChunkedBody chunked{request.body};
  curl_slist* list = nullptr;
  for (const std::string& line : request.headers) list = curl_slist_append(list, line.c_str());
  if (request.body != nullptr) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    list = curl_slist_append(list, ("Content-Type: " + request.contentType).c_str());
    list = curl_slist_append(list, request.expectContinue ? "Expect: 100-continue" : "Expect:");
    if (request.chunked) {
      list = curl_slist_append(list, "Transfer-Encoding: chunked");
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, Feed);
      curl_easy_setopt(handle, CURLOPT_READDATA, &chunked);
    } else {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
    }
  }
  headers.reset(list);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  reply.code = curl_easy_perform(handle);
  if (reply.code != CURLE_OK) {
    reply.error = error[0] != '\0' ? error : curl_easy_strerror(reply.code);
    return reply;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  char* type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
  if (type != nullptr) reply.contentType = type;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reply.contentLength);
  return reply;
}

CurlReply Upload(const std::string& uploadHost, const std::string& bytes) {
  return Perform(
      {.url = "http://" + uploadHost + "/wb/x.php?up&_r=0.550335450346102", .body = &bytes});
}

std::string FirstQuotedValue(const std::string& reply) {
  const auto start = reply.find(":\"");
  if (start == std::string::npos) return "";
  const auto end = reply.find('"', start + 2);
  if (end == std::string::npos) return "";
  return reply.substr(start + 2, end - start - 2);
}

std::string FieldOf(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const auto at = head.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace velmora::testing
