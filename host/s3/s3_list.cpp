// ListObjectsV2, and just enough of its XML to read keys and page tokens.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host/s3/s3_client.h"
#include "host/s3/s3_list_xml.h"

namespace velmora {

S3Result<std::vector<std::string>> S3Client::ListKeys(std::string_view prefix, int pageSize) {
  const std::string operation =
      "LIST " + config_.bucket + "/" + config_.keyPrefix + std::string(prefix);
  const std::string fullPrefix = config_.keyPrefix + std::string(prefix);
  const std::string base = TargetOf(endpoint_, config_.addressing, config_.bucket, {}).url;
  std::vector<std::string> keys;
  std::string token;
  // Each page names the next; a store that keeps naming pages forever would
  // hold us here, so a page that brings nothing new ends the walk.
  for (;;) {
    // Parameters in the order of their names: curl signs the query as given.
    std::string query =
        token.empty() ? std::string() : "continuation-token=" + S3UriEncode(token, false) + "&";
    query += "list-type=2&max-keys=" + std::to_string(std::clamp(pageSize, 1, 1000)) +
             "&prefix=" + S3UriEncode(fullPrefix, false);
    S3Exchange exchange;
    exchange.operation = operation;
    exchange.method = "GET";
    exchange.url = base + "?" + query;
    std::string page;
    exchange.onBody = [&page](std::string_view piece) {
      page.append(piece);
      return page.size() <= 64 * 1024 * 1024;  // a list page is kilobytes
    };
    S3Result<S3Reply> reply = RunS3Exchange(pool_, config_, exchange);
    if (!reply) return reply.failure();
    if (reply->status != 200) return FailureOfReply(reply.value(), operation);
    S3ListPage parsed = ParseS3ListPage(page);
    if (!parsed.valid) {
      S3Failure failure = FailureOfReply(reply.value(), operation);
      failure.kind = S3FailureKind::kServer;
      failure.detail = "the listing is not a ListBucketResult";
      return failure;
    }
    for (std::string& key : parsed.keys) {
      if (key.compare(0, config_.keyPrefix.size(), config_.keyPrefix) == 0) {
        keys.push_back(key.substr(config_.keyPrefix.size()));
      }
    }
    if (!parsed.truncated || parsed.nextToken.empty() || parsed.keys.empty() ||
        parsed.nextToken == token) {
      return keys;
    }
    token = std::move(parsed.nextToken);
  }
}

}  // namespace velmora
