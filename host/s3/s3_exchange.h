#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/s3/s3_config.h"
#include "host/s3/s3_file_body.h"
#include "host/s3/s3_result.h"
#include "http/curl_handle_pool.h"
#include "http/curl_multi_driver.h"
#include "http/header_block.h"

namespace velmora {

// Reply header lines of the final response, names in lower case, in order
// (FindHeader finds one).
using S3Headers = HeaderFields;

// One request to the store, as the client's operations describe it.
struct S3Exchange {
  std::string operation;  // for failure words: "PUT key"
  std::string method;     // GET, HEAD, PUT or DELETE
  std::string url;
  std::vector<std::string> headerLines;  // checked by the caller: no CR or LF
  std::string payloadHash = "UNSIGNED-PAYLOAD";
  std::optional<S3Body> body;  // PUT only
  // For a 2xx reply to GET: called once with the status and headers before
  // the first body byte, then with the body in pieces. Returning false stops
  // the transfer (an S3FailureKind::kStopped failure). Once onHead has run
  // the request is not retried, since the receiver has already seen part of
  // it. Without onBody, a 2xx body is dropped.
  std::function<bool(long status, const S3Headers& headers)> onHead;
  std::function<bool(std::string_view piece)> onBody;
  // For a transfer on a loop: true while the receiver has no room for more
  // of the body. The transfer then waits, holding the store's bytes in its
  // socket, until S3Transfer::resume().
  std::function<bool()> holdBack;
  // When not zero, the exchange, retries and pauses included, ends within
  // this (uploads are bounded by S3Config::uploadTime instead).
  std::chrono::milliseconds within{0};
};

// What came back, whatever its status; `errorBody` holds the start of a
// non-2xx reply's body (for its S3 error code).
struct S3Reply {
  long status = 0;
  S3Headers headers;
  std::string errorBody;
  int attempts = 0;
};

// Sends the request through a pooled handle, set up with the safe defaults
// of every transfer (http/curl_defaults.h) and signed by curl, retrying
// connection failures and 5xx replies with back-off. Only transport failures and local ones
// (setup, body file, stop) are failures here: any HTTP status is a reply,
// and after the last retry a 5xx is returned as it came.
S3Result<S3Reply> RunS3Exchange(CurlHandlePool& pool, const S3Config& config,
                                const S3Exchange& exchange);

// A transfer running on a loop, for its owner to steer.
class S3Transfer {
 public:
  virtual ~S3Transfer() = default;
  // Goes on after holdBack() said wait.
  virtual void resume() = 0;
  // Ends the transfer; its `done` is not called.
  virtual void cancel() = 0;
};

// The same as RunS3Exchange, driven by `multi` on its loop: `done` runs
// there once (never from within this call) unless the transfer is
// cancelled first. Null when the request could not even be made, which
// `done` is then told.
std::shared_ptr<S3Transfer> StartS3Exchange(CurlMultiDriver& multi, const S3Config& config,
                                            std::shared_ptr<const S3Exchange> exchange,
                                            std::function<void(S3Result<S3Reply>)> done);

// Turns a reply whose status the operation did not expect into a failure:
// 404 is kNotFound, other 4xx kRefused, 5xx kServer.
S3Failure FailureOfReply(const S3Reply& reply, const std::string& operation);

}  // namespace velmora
