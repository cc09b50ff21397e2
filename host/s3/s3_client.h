#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/s3/s3_config.h"
#include "host/s3/s3_endpoint.h"
#include "host/s3/s3_exchange.h"
#include "host/s3/s3_result.h"
#include "http/curl_handle_pool.h"
#include "http/curl_multi_driver.h"

namespace velmora {

struct S3ObjectInfo {
  std::uint64_t size = 0;
  std::string contentType;
  std::string etag;
  std::string lastModified;  // as the store sent it (an HTTP date)
};

struct S3PutOutcome {
  // False when put-if-absent found the object already there and wrote nothing.
  bool written = true;
};

// What a GET asks for beyond the key. Values are passed on as header values
// exactly as given (the host hands over its client's Range), after a check
// that they hold no control characters.
struct S3GetRequest {
  std::string range;        // "bytes=0-99"; empty for the whole object
  std::string ifNoneMatch;  // an ETag list, for 304
  std::string ifModifiedSince;
};

// The status and headers the store answered a GET with: 200 or 206 with the
// body streamed to the sink, or 304, 412 or 416 with no body. Content-Type,
// Content-Length, Content-Range, ETag, Last-Modified and Accept-Ranges are
// among the headers for the host to pass on.
struct S3GetReply {
  long status = 0;
  S3Headers headers;
};

// Called with the reply's status and headers before the first body byte,
// then with the body in pieces; returning false from either stops the
// transfer (the result is then an S3FailureKind::kStopped failure).
struct S3GetSinks {
  std::function<bool(const S3GetReply& head)> onHead;
  std::function<bool(std::string_view piece)> onBody;
  // Only for a transfer on a loop: true while the receiver has no room,
  // which holds the transfer until it is resumed.
  std::function<bool()> holdBack;
};

// What a PUT sends: the regular file open as this descriptor (read with
// pread from offset 0; the caller keeps the descriptor), or these bytes.
using S3PutSource = std::variant<int, std::string_view>;

// A client of one bucket of an S3-compatible store: what the host asks of
// it. Thread-safe: requests from many threads share a bounded pool of
// connections. Requests are signed by curl (SigV4), presigned URLs by
// http/aws_sigv4.h. Every outcome is a value; DescribeS3Failure puts a
// failure into words for the log.
// Headers the store puts on its answer to a presigned GET in place of the
// object's own (S3's response-content-type and response-content-
// disposition); empty ones are left out.
struct S3ResponseOverrides {
  std::string contentType;
  std::string contentDisposition;
};

class S3Client final {
 public:
  // Checks the configuration and makes the client; no request is sent.
  static S3Result<std::unique_ptr<S3Client>> Create(S3Config config);
  ~S3Client();
  S3Client(const S3Client&) = delete;
  S3Client& operator=(const S3Client&) = delete;

  const S3Config& config() const { return config_; }

  // Whether the object exists: nullopt when it does not (404), a failure
  // for anything else that goes wrong.
  S3Result<std::optional<S3ObjectInfo>> HeadObject(std::string_view key);

  // Uploads `source` as `key` unless the key exists: a PUT with
  // If-None-Match: * so that of two writers only one writes (412 for the
  // other, reported as written = false).
  // A store that ignores the condition lets both write; for content-named
  // objects both write the same bytes. A file is streamed, never held in
  // memory. With the body's SHA-256 (lower-case hex) known, the body is
  // read once, not twice, and the store checks the body against it: a
  // wrong one is refused, never stored. Empty, the hash is computed when
  // S3Config::signPayload says so.
  S3Result<S3PutOutcome> PutObjectIfAbsent(std::string_view key, S3PutSource source,
                                           std::string_view contentType,
                                           std::string_view bodySha256Hex);

  // Streams the object (or the asked range) to the sinks. A missing object
  // is an S3FailureKind::kNotFound failure. Retried only until the first
  // body byte has gone to the sink.
  S3Result<S3GetReply> GetObject(std::string_view key, const S3GetRequest& request,
                                 const S3GetSinks& sinks);

  // The two requests that serve clients, driven by `multi` on its loop
  // instead of a thread that waits: `done` runs there once, never from
  // within the call, unless the transfer is cancelled first. The put is
  // the same conditional PUT as PutObjectIfAbsent; a body in memory
  // must stay there until `done` has run or the transfer is cancelled.
  std::shared_ptr<S3Transfer> PutObjectIfAbsentOn(CurlMultiDriver& multi, std::string_view key,
                                                  S3PutSource source, std::string_view contentType,
                                                  std::string_view bodySha256Hex,
                                                  std::function<void(S3Result<S3PutOutcome>)> done);
  std::shared_ptr<S3Transfer> GetObjectOn(CurlMultiDriver& multi, std::string_view key,
                                          const S3GetRequest& request, S3GetSinks sinks,
                                          std::function<void(S3Result<S3GetReply>)> done);

  // A GET URL for `key` that anyone holding it can fetch until `expires`
  // (1 s to 7 days) has passed, answered with `overrides` in place of the
  // object's own headers. Sends nothing.
  S3Result<std::string> PresignGet(std::string_view key, std::chrono::seconds expires) const;
  S3Result<std::string> PresignGet(std::string_view key, std::chrono::seconds expires,
                                   std::chrono::system_clock::time_point now,
                                   const S3ResponseOverrides& overrides = {}) const;

  // HEAD of the bucket: done when the store answers and the bucket is
  // there and ours to use.
  S3Result<S3Done> CheckHealth();

  // Small objects that the host keeps beside its pictures (the records of
  // uploads): written whole, replacing what was there, or only where the
  // key is free; read whole (nullopt when missing; at most `limit` bytes,
  // a bigger one is a failure); deleted (a missing key is no failure).
  // `within`, when not zero, bounds the request with its retries.
  S3Result<S3Done> PutSmallObject(std::string_view key, std::string_view bytes);
  S3Result<S3PutOutcome> PutSmallObjectIfAbsent(std::string_view key, std::string_view bytes);
  S3Result<std::optional<std::string>> GetSmallObject(std::string_view key,
                                                      std::size_t limit = 64 * 1024);
  S3Result<S3Done> DeleteObject(std::string_view key,
                                std::chrono::milliseconds within = std::chrono::milliseconds(0));
  // The keys under `prefix` (after the configured key prefix, which is
  // taken off again), every page, in the store's order.
  S3Result<std::vector<std::string>> ListKeys(std::string_view prefix);

 private:
  S3Client(S3Config config, S3Endpoint endpoint);
  S3Result<S3Target> TargetFor(std::string_view key, const std::string& operation) const;
  // A request of `method` on `key`, its operation named for failures.
  S3Result<S3Exchange> ExchangeFor(const char* method, std::string_view key) const;
  S3Result<S3Exchange> PutExchange(std::string_view key, S3PutSource source,
                                   std::string_view contentType,
                                   std::string_view knownSha256Hex) const;
  S3Result<S3Exchange> GetExchange(std::string_view key, const S3GetRequest& request) const;

  const S3Config config_;
  const S3Endpoint endpoint_;
  CurlHandlePool pool_;
};

}  // namespace velmora
