#include "host/s3/s3_client.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/s3/s3_file_body.h"
#include "http/aws_sigv4.h"
#include "http/curl_library.h"

namespace velmora {
namespace {

// A value that goes into a header line must not end it early.
bool FitsHeader(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string Describe(std::string_view verb, std::string_view key) {
  return std::string(verb) + " " + std::string(key);
}

}  // namespace

S3Result<std::unique_ptr<S3Client>> S3Client::Create(S3Config config) {
  S3Result<S3Done> valid = ValidateS3Config(config);
  if (!valid) return valid.failure();
  S3Result<S3Endpoint> endpoint = ParseS3Endpoint(config.endpoint);
  if (!endpoint) return endpoint.failure();
  // libcurl is opened by the first client and stays for the process.
  if (const std::string& unusable = CurlLoadFailure(); !unusable.empty()) {
    return SetupFailure("configuration", unusable);
  }
  return std::unique_ptr<S3Client>(new S3Client(std::move(config), std::move(endpoint).value()));
}

S3Client::S3Client(S3Config config, S3Endpoint endpoint)
    : config_(std::move(config)), endpoint_(std::move(endpoint)), pool_(config_.maxConnections) {}

S3Client::~S3Client() = default;

S3Result<S3Target> S3Client::TargetFor(std::string_view key, const std::string& operation) const {
  const std::string full = config_.keyPrefix + std::string(key);
  if (!ValidObjectKey(full) || key.empty()) {
    return SetupFailure(operation,
                        "the key is empty, longer than 1024 bytes or holds a control "
                        "character");
  }
  return TargetOf(endpoint_, config_.addressing, config_.bucket, full);
}

S3Result<S3Exchange> S3Client::ExchangeFor(const char* method, std::string_view key) const {
  S3Exchange exchange;
  exchange.operation = Describe(method, key);
  exchange.method = method;
  S3Result<S3Target> target = TargetFor(key, exchange.operation);
  if (!target) return target.failure();
  exchange.url = target->url;
  return exchange;
}

S3Result<std::optional<S3ObjectInfo>> S3Client::HeadObject(std::string_view key) {
  S3Result<S3Exchange> made = ExchangeFor("HEAD", key);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  const std::string& operation = exchange.operation;
  S3Result<S3Reply> reply = RunS3Exchange(pool_, config_, exchange);
  if (!reply) return reply.failure();
  if (reply->status == 404) return std::optional<S3ObjectInfo>();
  if (reply->status != 200) return FailureOfReply(reply.value(), operation);
  S3ObjectInfo info;
  const std::string length = FindHeader(reply->headers, "content-length").value_or("");
  try {
    info.size = std::stoull(length);
  } catch (const std::exception&) {
    S3Failure failure = FailureOfReply(reply.value(), operation);
    failure.kind = S3FailureKind::kServer;
    failure.detail = "the reply has no usable Content-Length";
    return failure;
  }
  info.contentType = FindHeader(reply->headers, "content-type").value_or("");
  info.etag = FindHeader(reply->headers, "etag").value_or("");
  info.lastModified = FindHeader(reply->headers, "last-modified").value_or("");
  return std::optional<S3ObjectInfo>(std::move(info));
}

namespace {

S3Result<S3PutOutcome> PutOutcomeOf(const S3Result<S3Reply>& reply, const std::string& operation) {
  if (!reply) return reply.failure();
  if (reply->status == 200) return S3PutOutcome{true};
  // 412: another writer got there between our HEAD and our PUT. 409: AWS's
  // word for a conditional write racing another one; either way the object
  // is (being) written by someone else.
  if (reply->status == 412 || reply->status == 409) return S3PutOutcome{false};
  return FailureOfReply(reply.value(), operation);
}

S3Result<S3GetReply> GetOutcomeOf(S3Result<S3Reply> reply, const std::string& operation) {
  if (!reply) return reply.failure();
  switch (reply->status) {
    case 200:
    case 206:
    case 304:
    case 412:
    case 416:
      return S3GetReply{reply->status, std::move(reply).value().headers};
    default:
      return FailureOfReply(reply.value(), operation);
  }
}

}  // namespace

S3Result<S3PutOutcome> S3Client::PutObjectIfAbsent(std::string_view key, S3PutSource source,
                                                   std::string_view contentType,
                                                   std::string_view bodySha256Hex) {
  S3Result<S3Exchange> made = PutExchange(key, source, contentType, bodySha256Hex);
  if (!made) return made.failure();
  return PutOutcomeOf(RunS3Exchange(pool_, config_, made.value()), made->operation);
}

S3Result<S3Exchange> S3Client::PutExchange(std::string_view key, S3PutSource source,
                                           std::string_view contentType,
                                           std::string_view knownSha256Hex) const {
  S3Result<S3Exchange> made = ExchangeFor("PUT", key);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  const std::string& operation = exchange.operation;
  if (contentType.empty() || !FitsHeader(contentType)) {
    return SetupFailure(operation, "the content type is empty or holds a control character");
  }
  S3Result<S3Body> body = std::holds_alternative<int>(source)
                              ? BodyOfDescriptor(std::get<int>(source), operation)
                              : S3Result<S3Body>(BodyOfBytes(std::get<std::string_view>(source)));
  if (!body) return body.failure();
  exchange.body = body.value();
  exchange.headerLines.push_back("Content-Type: " + std::string(contentType));
  exchange.headerLines.emplace_back("If-None-Match: *");
  if (!knownSha256Hex.empty()) {
    const bool hex = knownSha256Hex.size() == 64 &&
                     std::all_of(knownSha256Hex.begin(), knownSha256Hex.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) return SetupFailure(operation, "the body's SHA-256 is not 64 lower-case hex digits");
    exchange.payloadHash = std::string(knownSha256Hex);
  } else if (config_.signPayload) {
    S3Result<std::string> hash = Sha256HexOfBody(body.value(), operation);
    if (!hash) return hash.failure();
    exchange.payloadHash = std::move(hash).value();
  }
  return made;
}

std::shared_ptr<S3Transfer> S3Client::PutObjectIfAbsentOn(
    CurlMultiDriver& multi, std::string_view key, S3PutSource source, std::string_view contentType,
    std::string_view bodySha256Hex, std::function<void(S3Result<S3PutOutcome>)> done) {
  S3Result<S3Exchange> made = PutExchange(key, source, contentType, bodySha256Hex);
  if (!made) {
    multi.loop().post([done = std::move(done), failure = made.failure()] { done(failure); });
    return nullptr;
  }
  auto exchange = std::make_shared<const S3Exchange>(std::move(made).value());
  return StartS3Exchange(multi, config_, exchange,
                         [exchange, done = std::move(done)](S3Result<S3Reply> reply) {
                           done(PutOutcomeOf(reply, exchange->operation));
                         });
}

S3Result<S3Exchange> S3Client::GetExchange(std::string_view key,
                                           const S3GetRequest& request) const {
  S3Result<S3Exchange> made = ExchangeFor("GET", key);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  for (const auto& [name, value] :
       {std::pair{"Range", &request.range}, std::pair{"If-None-Match", &request.ifNoneMatch},
        std::pair{"If-Modified-Since", &request.ifModifiedSince}}) {
    if (value->empty()) continue;
    if (!FitsHeader(*value)) {
      return SetupFailure(exchange.operation, std::string("the ") + name +
                                                  " value holds a control "
                                                  "character");
    }
    exchange.headerLines.push_back(std::string(name) + ": " + *value);
  }
  return made;
}

S3Result<S3GetReply> S3Client::GetObject(std::string_view key, const S3GetRequest& request,
                                         const S3GetSinks& sinks) {
  S3Result<S3Exchange> made = GetExchange(key, request);
  if (!made) return made.failure();
  S3Exchange& exchange = made.value();
  if (sinks.onHead) {
    exchange.onHead = [&sinks](long status, const S3Headers& headers) {
      return sinks.onHead(S3GetReply{status, headers});
    };
  }
  exchange.onBody = sinks.onBody;
  return GetOutcomeOf(RunS3Exchange(pool_, config_, exchange), exchange.operation);
}

std::shared_ptr<S3Transfer> S3Client::GetObjectOn(CurlMultiDriver& multi, std::string_view key,
                                                  const S3GetRequest& request, S3GetSinks sinks,
                                                  std::function<void(S3Result<S3GetReply>)> done) {
  S3Result<S3Exchange> made = GetExchange(key, request);
  if (!made) {
    multi.loop().post([done = std::move(done), failure = made.failure()] { done(failure); });
    return nullptr;
  }
  S3Exchange& exchange = made.value();
  if (sinks.onHead) {
    exchange.onHead = [onHead = std::move(sinks.onHead)](long status, const S3Headers& headers) {
      return onHead(S3GetReply{status, headers});
    };
  }
  exchange.onBody = std::move(sinks.onBody);
  exchange.holdBack = std::move(sinks.holdBack);
  auto shared = std::make_shared<const S3Exchange>(std::move(exchange));
  return StartS3Exchange(multi, config_, shared,
                         [shared, done = std::move(done)](S3Result<S3Reply> reply) {
                           done(GetOutcomeOf(std::move(reply), shared->operation));
                         });
}

S3Result<std::string> S3Client::PresignGet(std::string_view key,
                                           std::chrono::seconds expires) const {
  return PresignGet(key, expires, std::chrono::system_clock::now());
}

S3Result<std::string> S3Client::PresignGet(std::string_view key, std::chrono::seconds expires,
                                           std::chrono::system_clock::time_point now,
                                           const S3ResponseOverrides& overrides) const {
  const std::string operation = Describe("presign GET", key);
  S3Result<S3Target> target = TargetFor(key, operation);
  if (!target) return target.failure();
  if (expires.count() < 1 || expires.count() > 7 * 24 * 3600) {
    return SetupFailure(operation, "a presigned URL lasts from 1 second to 7 days");
  }
  PresignRequest request;
  request.url = target->url;
  request.hostHeader = target->hostHeader;
  request.path = target->path;
  request.region = config_.region;
  request.credentials = config_.credentials;
  request.now = now;
  request.expires = expires;
  if (!overrides.contentType.empty()) {
    request.parameters.emplace_back("response-content-type", overrides.contentType);
  }
  if (!overrides.contentDisposition.empty()) {
    request.parameters.emplace_back("response-content-disposition", overrides.contentDisposition);
  }
  return PresignGetUrl(request);
}

S3Result<S3Done> S3Client::CheckHealth() {
  const std::string operation = "HEAD bucket " + config_.bucket;
  S3Exchange exchange;
  exchange.operation = operation;
  exchange.method = "HEAD";
  exchange.url = TargetOf(endpoint_, config_.addressing, config_.bucket, {}).url;
  S3Result<S3Reply> reply = RunS3Exchange(pool_, config_, exchange);
  if (!reply) return reply.failure();
  if (reply->status == 200) return S3Done{};
  return FailureOfReply(reply.value(), operation);
}

}  // namespace velmora
