// The requests for the small objects the host keeps beside its pictures:
// the records of uploads, the sweeper's lease and marks. They are bytes in
// memory, read and written whole.
#include <algorithm>
#include <string>
#include <utility>

#include "host/s3/s3_client.h"
#include "host/s3/s3_file_body.h"
#include "host/s3/s3_list_xml.h"
#include "http/aws_sigv4.h"

namespace velmora {
namespace {

// A listing page is kilobytes; a store that sends megabytes is not one.
constexpr std::size_t kMaxListPage = 16 * 1024 * 1024;

}  // namespace

S3Result<S3Done> S3Client::PutSmallObject(std::string_view key, std::string_view bytes) {
  S3Result<S3Exchange> made = ExchangeFor("PUT", key);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  exchange.body = BodyOfBytes(bytes);
  exchange.headerLines.emplace_back("Content-Type: application/octet-stream");
  S3Result<std::string> hash = Sha256HexOfBody(*exchange.body, exchange.operation);
  if (!hash) return hash.failure();
  exchange.payloadHash = std::move(hash).value();
  S3Result<S3Reply> reply = RunS3Exchange(pool_, config_, exchange);
  if (!reply) return reply.failure();
  if (reply->status == 200) return S3Done{};
  return FailureOfReply(reply.value(), exchange.operation);
}

S3Result<S3PutOutcome> S3Client::PutSmallObjectIfAbsent(std::string_view key,
                                                        std::string_view bytes) {
  S3Result<std::string> hash = Sha256HexOfBody(BodyOfBytes(bytes), "PUT " + std::string(key));
  if (!hash) return hash.failure();
  return PutObjectIfAbsent(key, bytes, "application/octet-stream", hash.value());
}

S3Result<std::optional<std::string>> S3Client::GetSmallObject(std::string_view key,
                                                              std::size_t limit) {
  S3Result<S3Exchange> made = ExchangeFor("GET", key);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  std::string bytes;
  bool tooBig = false;
  exchange.onHead = [&bytes](long, const S3Headers&) {
    bytes.clear();  // a retried attempt starts again
    return true;
  };
  exchange.onBody = [&](std::string_view piece) {
    bytes.append(piece);
    tooBig = bytes.size() > limit;
    return !tooBig;
  };
  S3Result<S3Reply> reply = RunS3Exchange(pool_, config_, exchange);
  if (tooBig) {
    return SetupFailure(exchange.operation,
                        "the object is larger than " + std::to_string(limit) + " bytes");
  }
  if (!reply) return reply.failure();
  if (reply->status == 404) return std::optional<std::string>();
  if (reply->status != 200) return FailureOfReply(reply.value(), exchange.operation);
  return std::optional<std::string>(std::move(bytes));
}

S3Result<S3Done> S3Client::DeleteObject(std::string_view key, std::chrono::milliseconds within) {
  S3Result<S3Exchange> made = ExchangeFor("DELETE", key);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  exchange.within = within;
  S3Result<S3Reply> reply = RunS3Exchange(pool_, config_, exchange);
  if (!reply) return reply.failure();
  // 404: already gone, which is what was asked.
  if (reply->status == 204 || reply->status == 200 || reply->status == 404) return S3Done{};
  return FailureOfReply(reply.value(), exchange.operation);
}

S3Result<std::vector<std::string>> S3Client::ListKeys(std::string_view prefix) {
  const std::string fullPrefix = config_.keyPrefix + std::string(prefix);
  const std::string operation = "LIST " + config_.bucket + "/" + fullPrefix;
  const std::string bucketUrl = TargetOf(endpoint_, config_.addressing, config_.bucket, {}).url;
  std::vector<std::string> keys;
  std::string token;
  // Each page names the next; a store that kept naming pages that bring
  // nothing new would hold us here, so such a page ends the walk.
  for (;;) {
    // Parameters in the order of their names: curl signs the query as given.
    std::string query =
        token.empty() ? std::string() : "continuation-token=" + AwsUriEncode(token, false) + "&";
    query += "list-type=2&max-keys=1000&prefix=" + AwsUriEncode(fullPrefix, false);
    S3Exchange exchange;
    exchange.operation = operation;
    exchange.method = "GET";
    exchange.url = bucketUrl + "?" + query;
    std::string page;
    exchange.onHead = [&page](long, const S3Headers&) {
      page.clear();
      return true;
    };
    exchange.onBody = [&page](std::string_view piece) {
      page.append(piece);
      return page.size() <= kMaxListPage;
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
