#include "http/aws_sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "http/curl_calls.h"
#include "http/url.h"

namespace velmora {
namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0xf];
  }
  return hex;
}

std::string Hex(const std::string& bytes) {
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return Hex(digest, sizeof digest);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string AmzDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[20];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string AwsUriEncode(std::string_view text, bool keepSlash) {
  return PercentEncoded(text, keepSlash);
}

void SignWithSigV4(CURL* handle, const AwsCredentials& credentials, const std::string& region,
                   const std::string& service) {
  const std::string provider = "aws:amz:" + region + ":" + service;
  CurlEasySetOpt(handle, CURLOPT_AWS_SIGV4, provider.c_str());
  CurlEasySetOpt(handle, CURLOPT_USERNAME, credentials.accessKeyId.c_str());
  CurlEasySetOpt(handle, CURLOPT_PASSWORD, credentials.secretAccessKey.c_str());
}

std::string PresignGetUrl(const PresignRequest& request) {
  const std::string amzDate = AmzDate(request.now);
  const std::string day = amzDate.substr(0, 8);
  const std::string scope = day + "/" + request.region + "/" + request.service + "/aws4_request";

  std::vector<std::pair<std::string, std::string>> encoded = {
      {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
      {"X-Amz-Credential", AwsUriEncode(request.credentials.accessKeyId + "/" + scope, false)},
      {"X-Amz-Date", amzDate},
      {"X-Amz-Expires", std::to_string(request.expires.count())},
      {"X-Amz-SignedHeaders", "host"},
  };
  for (const auto& [name, value] : request.parameters) {
    encoded.emplace_back(AwsUriEncode(name, false), AwsUriEncode(value, false));
  }
  // The canonical query string sorts by encoded name, then by value.
  std::sort(encoded.begin(), encoded.end());
  std::string query;
  for (const auto& [name, value] : encoded) {
    if (!query.empty()) query += '&';
    query += name + "=" + value;
  }

  const std::string canonicalRequest = "GET\n" + request.path + "\n" + query +
                                       "\nhost:" + request.hostHeader +
                                       "\n\nhost\nUNSIGNED-PAYLOAD";
  const std::string stringToSign =
      "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Sha256Hex(canonicalRequest);

  std::string key = HmacSha256("AWS4" + request.credentials.secretAccessKey, day);
  key = HmacSha256(key, request.region);
  key = HmacSha256(key, request.service);
  key = HmacSha256(key, "aws4_request");
  const std::string signature = Hex(HmacSha256(key, stringToSign));

  return request.url + "?" + query + "&X-Amz-Signature=" + signature;
}

}  // namespace velmora
