#include "host/s3/s3_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <utility>

#include "http/aws_sigv4.h"
#include "http/curl_calls.h"
#include "http/curl_defaults.h"
#include "http/curl_failure.h"
#include "http/curl_handles.h"
#include "http/transport_problem.h"

namespace velmora {
namespace {

constexpr std::size_t kErrorBodyLimit = 16 * 1024;
constexpr long kReceivePiece = 64 * 1024;

// What one attempt gathers from curl's callbacks.
struct Attempt {
  const S3Exchange* exchange = nullptr;
  CURL* handle = nullptr;
  HeaderBlockCollector head;  // the reply's header lines, from curl
  bool headCalled = false;
  bool accepted = false;  // 2xx: the body goes to onBody
  bool stopped = false;   // a callback said stop
  std::string errorBody;
  // For a transfer on a loop: set once its owner no longer wants it.
  const bool* cancelled = nullptr;
};

bool Success(long status) { return status >= 200 && status < 300; }

// Runs onHead once, at the first body byte or after an empty body.
bool Head(Attempt& attempt) {
  if (attempt.headCalled) return !attempt.stopped;
  attempt.headCalled = true;
  long status = 0;
  CurlEasyGetInfo(attempt.handle, CURLINFO_RESPONSE_CODE, &status);
  attempt.accepted = Success(status);
  if (attempt.accepted && attempt.exchange->onHead &&
      !attempt.exchange->onHead(status, attempt.head.fields())) {
    attempt.stopped = true;
  }
  return !attempt.stopped;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* opaque) {
  auto* attempt = static_cast<Attempt*>(opaque);
  const std::size_t length = size * count;
  if (attempt->cancelled != nullptr && *attempt->cancelled) {
    attempt->stopped = true;
    return 0;
  }
  if (!Head(*attempt)) return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
  if (attempt->accepted) {
    // Nothing is taken: curl hands the same bytes over again once resumed.
    if (attempt->exchange->holdBack && attempt->exchange->holdBack()) {
      return CURL_WRITEFUNC_PAUSE;
    }
    if (attempt->exchange->onBody && !attempt->exchange->onBody(std::string_view(data, length))) {
      attempt->stopped = true;
      return 0;
    }
    return length;
  }
  const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, attempt->errorBody.size());
  attempt->errorBody.append(data, std::min(room, length));
  return length;
}

// Full back-off doubled per attempt, with its upper half drawn at random so
// that clients failing together do not come back together.
std::chrono::milliseconds Backoff(const S3Config& config, int attemptsMade) {
  long long base = config.firstBackoff.count();
  for (int i = 1; i < attemptsMade && base < config.maxBackoff.count(); ++i) base *= 2;
  base = std::min<long long>(base, config.maxBackoff.count());
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_int_distribution<long long> half(0, base / 2);
  return std::chrono::milliseconds(base - base / 2 + half(random));
}

// When an exchange must be over, from when it began: one that names its own
// bound, and uploads when the configuration bounds them.
std::optional<std::chrono::steady_clock::time_point> EndOf(
    const S3Config& config, const S3Exchange& exchange,
    std::chrono::steady_clock::time_point began) {
  if (exchange.within.count() > 0) return began + exchange.within;
  if (exchange.method != "PUT" || config.uploadTime.count() <= 0) return std::nullopt;
  return began + config.uploadTime;
}

// The limits of every transfer to the store, from its configuration.
CurlLimits LimitsOf(const S3Config& config) {
  CurlLimits limits;
  limits.connect = config.connectTimeout;
  limits.lowSpeedBytes = config.lowSpeedBytes;
  limits.lowSpeedTime = config.lowSpeedTime;
  return limits;
}

// Starts one attempt of the exchange afresh: its state, its body from the
// start, an empty error buffer, and the handle set up to use them.
void Configure(CURL* handle, const S3Config& config, const S3Exchange& exchange,
               curl_slist* headers, Attempt& attempt, S3BodyCursor& cursor, CurlErrorBuffer& errors,
               std::optional<std::chrono::steady_clock::time_point> end) {
  attempt = Attempt{};
  attempt.exchange = &exchange;
  attempt.handle = handle;
  cursor = S3BodyCursor{};
  if (exchange.body) cursor.body = *exchange.body;
  errors.clear();
  ApplySafeDefaults(handle, LimitsOf(config));
  if (end) {
    // At least a millisecond: zero would mean no limit to curl.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *end - std::chrono::steady_clock::now());
    CurlEasySetOpt(handle, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<long long>(1, left.count())));
  } else {
    CurlEasySetOpt(handle, CURLOPT_TIMEOUT_MS, 0L);
  }
  CurlEasySetOpt(handle, CURLOPT_URL, exchange.url.c_str());
  CurlEasySetOpt(handle, CURLOPT_PATH_AS_IS, 1L);  // a key's "/../" is a name, not a step
  CurlEasySetOpt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  CurlEasySetOpt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  CurlEasySetOpt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  CurlEasySetOpt(handle, CURLOPT_ERRORBUFFER, errors.text);
  // curl asks for "100 Continue" before any body over 1 KB, and the usual
  // way to stop it (an empty "Expect:" header) breaks its SigV4 signature.
  // S3 stores answer at once; for one that never does, wait only briefly.
  CurlEasySetOpt(handle, CURLOPT_EXPECT_100_TIMEOUT_MS, 250L);
  if (!config.caFile.empty()) {
    CurlEasySetOpt(handle, CURLOPT_CAINFO, config.caFile.c_str());
  }
  SignWithSigV4(handle, config.credentials, config.region, "s3");
  CurlEasySetOpt(handle, CURLOPT_HTTPHEADER, headers);
  CurlEasySetOpt(handle, CURLOPT_HEADERFUNCTION, HeaderBlockCollector::OnHeader);
  CurlEasySetOpt(handle, CURLOPT_HEADERDATA, &attempt.head);
  // A picture comes in pieces of this size rather than curl's 16 KiB: a
  // quarter of the reads and of the hand-overs to the connection serving it.
  CurlEasySetOpt(handle, CURLOPT_BUFFERSIZE, kReceivePiece);
  CurlEasySetOpt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  CurlEasySetOpt(handle, CURLOPT_WRITEDATA, &attempt);

  if (exchange.method == "HEAD") {
    CurlEasySetOpt(handle, CURLOPT_NOBODY, 1L);
  } else if (exchange.method == "PUT") {
    // Sent the way curl sends a POST, under the name PUT (on the wire and
    // in the signature): curl then sends a body of up to 1 MiB right
    // behind the head, where an upload would first wait for the store's
    // "100 Continue", a round trip that cost a small picture a sixth of its
    // time. Bigger bodies still wait for the store's go-ahead.
    CurlEasySetOpt(handle, CURLOPT_POST, 1L);
    CurlEasySetOpt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
    CurlEasySetOpt(handle, CURLOPT_READFUNCTION, ReadBodyCallback);
    CurlEasySetOpt(handle, CURLOPT_READDATA, &cursor);
    CurlEasySetOpt(handle, CURLOPT_SEEKFUNCTION, SeekBodyCallback);
    CurlEasySetOpt(handle, CURLOPT_SEEKDATA, &cursor);
    CurlEasySetOpt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cursor.body.size));
  } else if (exchange.method != "GET") {
    CurlEasySetOpt(handle, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
  }
}

S3Failure Failure(S3FailureKind kind, const S3Exchange& exchange, int attempts) {
  S3Failure failure;
  failure.kind = kind;
  failure.operation = exchange.operation;
  failure.attempts = attempts;
  return failure;
}

// The request's own header lines, for curl to sign and send.
S3Result<CurlList> HeaderLinesOf(const S3Exchange& exchange) {
  CurlList headers;
  // curl signs only host and x-amz-date unless the payload hash is among
  // the headers; the store then rejects the signature. (No empty header
  // such as "Expect:" may be added: curl signs it, but never sends it.)
  std::vector<std::string> lines{"x-amz-content-sha256: " + exchange.payloadHash};
  lines.insert(lines.end(), exchange.headerLines.begin(), exchange.headerLines.end());
  for (const std::string& line : lines) {
    if (!AppendLine(headers, line.c_str())) return Failure(S3FailureKind::kSetup, exchange, 0);
  }
  return headers;
}

// What one attempt came to: the exchange's result, or another attempt
// after a pause.
struct Verdict {
  std::optional<S3Result<S3Reply>> result;
  std::chrono::milliseconds retryAfter{0};
};

Verdict Judge(CURLcode code, CURL* handle, Attempt& attempt, const S3BodyCursor& cursor,
              const CurlErrorBuffer& errors, const S3Exchange& exchange, const S3Config& config,
              int attempts, std::optional<std::chrono::steady_clock::time_point> end) {
  long status = 0;
  CurlEasyGetInfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && exchange.method != "HEAD") {
    Head(attempt);  // for an empty body, which never reached OnBody
  }
  if (attempt.stopped) return {Failure(S3FailureKind::kStopped, exchange, attempts)};
  if (cursor.error != 0 || cursor.shrank) {
    S3Failure failure = Failure(S3FailureKind::kLocalFile, exchange, attempts);
    failure.detail = cursor.shrank
                         ? "the body file shrank while being sent"
                         : std::string("cannot read the body: ") + std::strerror(cursor.error);
    return {failure};
  }
  const bool started = attempt.headCalled && attempt.accepted;
  // A pause that would end past the exchange's end leaves no time for
  // another attempt.
  const std::chrono::milliseconds pause = Backoff(config, attempts);
  const bool lastTry =
      attempts >= config.maxAttempts || (end && std::chrono::steady_clock::now() + pause >= *end);
  if (code != CURLE_OK) {
    const TransportFailure transport = TransportFailureOf(handle, code, errors.text);
    if (MayRetry(ProblemOf(transport)) && !started && !lastTry) {
      return {std::nullopt, pause};
    }
    S3Failure failure = Failure(S3FailureKind::kTransport, exchange, attempts);
    failure.curlCode = code;
    failure.curlMessage = transport.message;
    failure.httpStatus = status;
    return {failure};
  }
  if (status >= 500 && !lastTry) return {std::nullopt, pause};
  S3Reply reply;
  reply.status = status;
  reply.headers = attempt.head.fields();
  reply.errorBody = std::move(attempt.errorBody);
  reply.attempts = attempts;
  return {std::move(reply)};
}

S3Failure NoHandle(const S3Exchange& exchange, int attempts) {
  S3Failure failure = Failure(S3FailureKind::kSetup, exchange, attempts);
  failure.curlCode = CURLE_FAILED_INIT;
  return failure;
}

// One exchange driven by a loop's transfers: each attempt is added to the
// multi, and a retry waits on the loop's timer, not on a thread.
class LoopExchange final : public S3Transfer, public std::enable_shared_from_this<LoopExchange> {
 public:
  LoopExchange(CurlMultiDriver& multi, const S3Config& config,
               std::shared_ptr<const S3Exchange> exchange, CurlList headers,
               std::function<void(S3Result<S3Reply>)> done)
      : multi_(multi),
        multiLives_(multi.lifetime()),
        config_(config),
        exchange_(std::move(exchange)),
        headers_(std::move(headers)),
        done_(std::move(done)),
        end_(EndOf(config, *exchange_, std::chrono::steady_clock::now())) {}

  ~LoopExchange() override {
    // Only a multi that is going away drops a transfer still added; it has
    // let go of the handle already.
    CurlEasy owned(handle_);
  }

  void attempt() {
    if (cancelled_ || multiLives_.expired()) return;
    ++attempts_;
    handle_ = multi_.takeHandle();
    if (handle_ == nullptr) return failWithoutHandle();
    Configure(handle_, config_, *exchange_, headers_.get(), attempt_, cursor_, errors_, end_);
    attempt_.cancelled = &cancelled_;
    auto self = shared_from_this();
    if (!multi_.add(handle_, [self](CURLcode code) { self->ended(code); })) {
      multi_.giveBack(std::exchange(handle_, nullptr));
      failWithoutHandle();
    }
  }

  // Either may come from the receiver's side after the driver has gone
  // (a connection dropped while the host stops), and then has nothing to do.
  void resume() override {
    if (multiLives_.expired()) return;
    auto self = shared_from_this();
    multi_.loop().post([self] {
      if (self->handle_ != nullptr && !self->cancelled_ && !self->multiLives_.expired()) {
        self->multi_.resume(self->handle_);
      }
    });
  }

  void cancel() override {
    cancelled_ = true;
    if (multiLives_.expired()) return;
    auto self = shared_from_this();
    multi_.loop().post([self] {
      if (self->handle_ == nullptr || self->multiLives_.expired()) return;
      self->multi_.remove(self->handle_);
      self->multi_.giveBack(std::exchange(self->handle_, nullptr));
    });
  }

 private:
  // Said on the loop, never from within the caller's own call.
  void failWithoutHandle() {
    auto self = shared_from_this();
    multi_.loop().post([self] { self->finish(NoHandle(*self->exchange_, self->attempts_)); });
  }

  void ended(CURLcode code) {
    Verdict verdict =
        Judge(code, handle_, attempt_, cursor_, errors_, *exchange_, config_, attempts_, end_);
    CurlEasySetOpt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    multi_.giveBack(std::exchange(handle_, nullptr));
    if (verdict.result) return finish(std::move(*verdict.result));
    auto self = shared_from_this();
    multi_.loop().postAfter(verdict.retryAfter, [self] { self->attempt(); });
  }

  void finish(S3Result<S3Reply> result) {
    if (cancelled_ || !done_) return;
    std::function<void(S3Result<S3Reply>)> done = std::move(done_);
    done_ = nullptr;
    done(std::move(result));
  }

  CurlMultiDriver& multi_;
  const std::weak_ptr<const void> multiLives_;
  const S3Config& config_;
  const std::shared_ptr<const S3Exchange> exchange_;
  const CurlList headers_;
  std::function<void(S3Result<S3Reply>)> done_;
  const std::optional<std::chrono::steady_clock::time_point> end_;
  CURL* handle_ = nullptr;
  int attempts_ = 0;
  bool cancelled_ = false;
  Attempt attempt_;
  S3BodyCursor cursor_;
  CurlErrorBuffer errors_;
};

}  // namespace

S3Result<S3Reply> RunS3Exchange(CurlHandlePool& pool, const S3Config& config,
                                const S3Exchange& exchange) {
  S3Result<CurlList> headers = HeaderLinesOf(exchange);
  if (!headers) return headers.failure();

  const auto end = EndOf(config, exchange, std::chrono::steady_clock::now());
  for (int attempts = 1;; ++attempts) {
    CurlHandlePool::Lease lease = pool.Acquire();
    if (lease.get() == nullptr) return NoHandle(exchange, attempts);
    Attempt attempt;
    S3BodyCursor cursor;
    CurlErrorBuffer errors;
    Configure(lease.get(), config, exchange, headers->get(), attempt, cursor, errors, end);

    const CURLcode code = CurlEasyPerform(lease.get());
    Verdict verdict =
        Judge(code, lease.get(), attempt, cursor, errors, exchange, config, attempts, end);
    // The buffer lives on this stack frame; the handle goes back to the pool.
    CurlEasySetOpt(lease.get(), CURLOPT_ERRORBUFFER, nullptr);
    if (verdict.result) return std::move(*verdict.result);
    std::this_thread::sleep_for(verdict.retryAfter);
  }
}

std::shared_ptr<S3Transfer> StartS3Exchange(CurlMultiDriver& multi, const S3Config& config,
                                            std::shared_ptr<const S3Exchange> exchange,
                                            std::function<void(S3Result<S3Reply>)> done) {
  S3Result<CurlList> headers = HeaderLinesOf(*exchange);
  if (!headers) {
    multi.loop().post([done = std::move(done), failure = headers.failure()] { done(failure); });
    return nullptr;
  }
  auto transfer = std::make_shared<LoopExchange>(multi, config, std::move(exchange),
                                                 std::move(headers).value(), std::move(done));
  transfer->attempt();
  return transfer;
}

S3Failure FailureOfReply(const S3Reply& reply, const std::string& operation) {
  S3Failure failure;
  failure.operation = operation;
  failure.httpStatus = reply.status;
  failure.attempts = reply.attempts;
  if (reply.status == 404) {
    failure.kind = S3FailureKind::kNotFound;
  } else if (reply.status >= 500) {
    failure.kind = S3FailureKind::kServer;
  } else {
    failure.kind = S3FailureKind::kRefused;
  }
  // <Code>NoSuchKey</Code>: the error body's one field worth a log line.
  const auto open = reply.errorBody.find("<Code>");
  const auto close = reply.errorBody.find("</Code>");
  if (open != std::string::npos && close != std::string::npos && close > open + 6 &&
      close - open - 6 <= 64) {
    std::string code = reply.errorBody.substr(open + 6, close - open - 6);
    // It goes into log lines, so a hostile server gets no say beyond letters.
    if (std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c); })) {
      failure.s3Code = std::move(code);
    }
  }
  return failure;
}

}  // namespace velmora
