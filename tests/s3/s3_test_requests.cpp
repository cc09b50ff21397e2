#include "tests/s3/s3_test_requests.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/s3/s3_endpoint.h"
#include "host/s3/s3_exchange.h"
#include "host/s3/s3_file_body.h"
#include "host/s3/s3_list_xml.h"
#include "http/aws_sigv4.h"
#include "http/curl_handle_pool.h"

namespace velmora::testing {
namespace {

// Where `key` of the client's bucket is, after the configured prefix; an
// empty `object` names the bucket itself.
S3Result<S3Target> TargetOf(const S3Config& config, std::string_view object,
                            const std::string& operation) {
  S3Result<S3Endpoint> endpoint = ParseS3Endpoint(config.endpoint);
  if (!endpoint) return endpoint.failure();
  const std::string key = object.empty() ? std::string() : config.keyPrefix + std::string(object);
  if (!object.empty() && !ValidObjectKey(key)) {
    return SetupFailure(operation,
                        "the key is longer than 1024 bytes or holds a control character");
  }
  return velmora::TargetOf(endpoint.value(), config.addressing, config.bucket, key);
}

// One request at a time, on a connection of its own.
S3Result<S3Reply> Run(const S3Config& config, const S3Exchange& exchange) {
  CurlHandlePool pool(1);
  return RunS3Exchange(pool, config, exchange);
}

}  // namespace

S3Result<UniqueFd> OpenBodyFile(const std::filesystem::path& path, const std::string& operation) {
  // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer; reads
  // of a regular file ignore it.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    return FileFailure(operation, "cannot open " + path.string() + ": " + std::strerror(errno));
  }
  S3Result<S3Body> body = BodyOfDescriptor(fd.get(), operation);
  if (!body) {
    S3Failure failure = body.failure();
    failure.detail += " (" + path.string() + ")";
    return failure;
  }
  return fd;
}

S3Result<S3PutOutcome> PutObject(const S3Client& client, std::string_view key,
                                 const std::filesystem::path& file, std::string_view contentType) {
  const S3Config& config = client.config();
  S3Exchange exchange;
  exchange.operation = "PUT " + std::string(key);
  exchange.method = "PUT";
  S3Result<UniqueFd> fd = OpenBodyFile(file, exchange.operation);
  if (!fd) return fd.failure();
  if (key.empty()) return SetupFailure(exchange.operation, "the key is empty");
  S3Result<S3Target> target = TargetOf(config, key, exchange.operation);
  if (!target) return target.failure();
  exchange.url = target->url;
  S3Result<S3Body> body = BodyOfDescriptor(fd->get(), exchange.operation);
  if (!body) return body.failure();
  exchange.body = body.value();
  exchange.headerLines.push_back("Content-Type: " + std::string(contentType));
  if (config.signPayload) {
    S3Result<std::string> hash = Sha256HexOfBody(body.value(), exchange.operation);
    if (!hash) return hash.failure();
    exchange.payloadHash = std::move(hash).value();
  }
  S3Result<S3Reply> reply = Run(config, exchange);
  if (!reply) return reply.failure();
  if (reply->status == 200) return S3PutOutcome{true};
  return FailureOfReply(reply.value(), exchange.operation);
}

S3Result<S3PutOutcome> PutObjectIfAbsent(S3Client& client, std::string_view key,
                                         const std::filesystem::path& file,
                                         std::string_view contentType) {
  S3Result<UniqueFd> fd = OpenBodyFile(file, "PUT " + std::string(key));
  if (!fd) return fd.failure();
  return client.PutObjectIfAbsent(key, fd->get(), contentType, {});
}

S3Result<std::vector<std::string>> ListKeys(const S3Client& client, std::string_view prefix,
                                            int pageSize) {
  const S3Config& config = client.config();
  const std::string fullPrefix = config.keyPrefix + std::string(prefix);
  const std::string operation = "LIST " + config.bucket + "/" + fullPrefix;
  S3Result<S3Target> bucket = TargetOf(config, {}, operation);
  if (!bucket) return bucket.failure();
  std::vector<std::string> keys;
  std::string token;
  // Each page names the next; a store that keeps naming pages forever would
  // hold us here, so a page that brings nothing new ends the walk.
  for (;;) {
    // Parameters in the order of their names: curl signs the query as given.
    std::string query =
        token.empty() ? std::string() : "continuation-token=" + AwsUriEncode(token, false) + "&";
    query += "list-type=2&max-keys=" + std::to_string(std::clamp(pageSize, 1, 1000)) +
             "&prefix=" + AwsUriEncode(fullPrefix, false);
    S3Exchange exchange;
    exchange.operation = operation;
    exchange.method = "GET";
    exchange.url = bucket->url + "?" + query;
    std::string page;
    exchange.onBody = [&page](std::string_view piece) {
      page.append(piece);
      return page.size() <= 64 * 1024 * 1024;  // a list page is kilobytes
    };
    S3Result<S3Reply> reply = Run(config, exchange);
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
      if (key.compare(0, config.keyPrefix.size(), config.keyPrefix) == 0) {
        keys.push_back(key.substr(config.keyPrefix.size()));
      }
    }
    if (!parsed.truncated || parsed.nextToken.empty() || parsed.keys.empty() ||
        parsed.nextToken == token) {
      return keys;
    }
    token = std::move(parsed.nextToken);
  }
}

}  // namespace velmora::testing
