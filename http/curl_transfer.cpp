#include "http/curl_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string_view>

#include "http/aws_sigv4.h"
#include "http/curl_defaults.h"
#include "http/curl_failure.h"
#include "http/header_block.h"
#include "http/redirect_rules.h"
#include "text/text_ops.h"

namespace velmora {
namespace {

// Port of a proxy given without one, as for the "http=" proxy lists that
// this routine's proxy text mimics; curl's own default would be 1080.
constexpr long kDefaultProxyPort = 80;

// Where the body of the reply goes, up to the plan's limit.
struct BodySink {
  ByteSet* body;
  std::size_t limit;  // 0: none
  bool overflowed = false;
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  if (sink->limit != 0 && length > sink->limit - std::min(sink->limit, sink->body->size())) {
    sink->overflowed = true;
    return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
  }
  try {
    sink->body->insert(sink->body->end(), data, data + length);
    return length;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// The reply's deadline: it runs from the moment the whole request body has
// gone out, so a slow upload of a big picture does not eat into it, and a
// server that trickles its reply cannot stretch it.
struct ReplyClock {
  long seconds;  // 0: no deadline
  bool sent = false;
  std::chrono::steady_clock::time_point sentAt{};
  bool passed = false;

  void restart() {
    sent = false;
    passed = false;
  }
};

// Returns true when the reply's deadline has passed.
bool ReplyClockPassed(ReplyClock& clock, curl_off_t uploadTotal, curl_off_t uploaded) {
  if (clock.seconds <= 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!clock.sent && (uploadTotal <= 0 || uploaded >= uploadTotal)) {
    clock.sent = true;
    clock.sentAt = now;
  }
  if (clock.sent && now - clock.sentAt > std::chrono::seconds(clock.seconds)) {
    clock.passed = true;
    return true;
  }
  return false;
}

// What curl's progress callback looks after: the reply's deadline, the
// caller's view of the upload, and whether the caller still wants it.
struct TransferWatch {
  ReplyClock clock;
  SendProgressThrottle progress;
  const StillWanted* stillWanted = nullptr;
  bool dropped = false;
};

bool Wanted(const StillWanted* stillWanted) {
  if (stillWanted == nullptr || !*stillWanted) return true;
  try {
    return (*stillWanted)();
  } catch (...) {
    // An exception must not unwind through curl; a caller that cannot tell
    // still wants its transfer.
    return true;
  }
}

int WatchTransfer(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  auto* watch = static_cast<TransferWatch*>(user);
  if (!Wanted(watch->stillWanted)) {
    watch->dropped = true;
    return 1;
  }
  watch->progress.Offer(uploaded, uploadTotal);
  // A non-zero answer makes curl end the transfer with
  // CURLE_ABORTED_BY_CALLBACK.
  return ReplyClockPassed(watch->clock, uploadTotal, uploaded) ? 1 : 0;
}

bool IsPlainHttp(std::string_view url) { return url.starts_with("http://"); }

void ChooseProxy(CURL* handle, const std::string& url, const std::optional<Text>& proxy) {
  // An empty proxy text also stops curl from taking one from http_proxy,
  // https_proxy or ALL_PROXY: without a proxy of the caller's the connection
  // is direct.
  const bool useProxy = proxy && !proxy->empty() && IsPlainHttp(url);
  CurlEasySetOpt(handle, CURLOPT_PROXY, useProxy ? proxy->c_str() : "");
}

// The stall limit, never shorter than the reply's deadline: curl's
// low-speed rule counts a host that is busy storing the picture (silent
// once the body is sent) as stalled, and would end the transfer before the
// time the reply was promised. The reply clock ends it instead; the slack
// covers the clock being looked at only about once a second.
CurlLimits LimitsFor(const TransferPlan& plan) {
  constexpr long kReplyClockSlack = 2;
  CurlLimits limits;
  long stall = plan.stallSeconds > 0 ? plan.stallSeconds : kStalledSeconds;
  if (plan.replyDeadlineSeconds > 0) {
    stall = std::max(stall, plan.replyDeadlineSeconds + kReplyClockSlack);
  }
  limits.lowSpeedTime = std::chrono::seconds(stall);
  return limits;
}

void SetCommonOptions(CURL* handle, const TransferPlan& plan, const std::string& agentLine) {
  CurlEasySetOpt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  CurlEasySetOpt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  CurlEasySetOpt(handle, CURLOPT_PATH_AS_IS, 1L);
  CurlEasySetOpt(handle, CURLOPT_USERAGENT, agentLine.c_str());
  CurlEasySetOpt(handle, CURLOPT_HTTPHEADER, plan.headerLines);
  CurlEasySetOpt(handle, CURLOPT_NOPROXY, "");
  CurlEasySetOpt(handle, CURLOPT_PROXYPORT, kDefaultProxyPort);
  ApplySafeDefaults(handle, LimitsFor(plan));
}

void SetMethod(CURL* handle, const TransferPlan& plan) {
  if (plan.body == nullptr) {
    CurlEasySetOpt(handle, CURLOPT_HTTPGET, 1L);
    return;
  }
  // A null pointer would make curl read the body from stdin instead.
  static constexpr char kNoBytes[] = "";
  const void* bytes = plan.body->empty() ? static_cast<const void*>(kNoBytes)
                                         : static_cast<const void*>(plan.body->data());
  CurlEasySetOpt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body->size()));
  CurlEasySetOpt(handle, CURLOPT_POSTFIELDS, bytes);
  if (!plan.verb.empty()) {
    CurlEasySetOpt(handle, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());
  } else if (plan.method != 1) {
    CurlEasySetOpt(handle, CURLOPT_CUSTOMREQUEST, "GET");
  }
}

// PUT and DELETE go the way GET and POST do, under their own name (on the
// wire and in a signature).
void NameMethod(CURL* handle, const TransferPlan& plan) {
  if (!plan.verb.empty()) {
    CurlEasySetOpt(handle, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());
  }
  if (plan.signing == nullptr) return;
  SignWithSigV4(handle, plan.signing->credentials, plan.signing->region, plan.signing->service);
  // The usual way to keep curl from asking for "100 Continue" (an empty
  // "Expect:" line) would be signed and never sent; stores answer at once,
  // so waiting briefly for one that does not costs little.
  CurlEasySetOpt(handle, CURLOPT_EXPECT_100_TIMEOUT_MS, 250L);
}

// 301, 302 and 303 turn a request with a body into a plain GET, as browsers
// do; 307 and 308 repeat it as it was.
void AdaptMethodToRedirect(CURL* handle, long status, const TransferPlan& plan) {
  if (plan.body != nullptr && (status == 301 || status == 302 || status == 303)) {
    CurlEasySetOpt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    CurlEasySetOpt(handle, CURLOPT_HTTPGET, 1L);
  }
}

// An agent taken from the whole header text can span several lines; only
// its first goes out, so it cannot smuggle extra header lines onto the wire.
std::string FirstLine(const Text& agent) {
  const std::string_view text = agent.view();
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

TransportFailure FailureOf(CURL* handle, CURLcode code, const CurlErrorBuffer& errors,
                           const std::string& trustFile, const std::string& ownFile) {
  TransportFailure failure = TransportFailureOf(handle, code, errors.text);
  // curl only knows the file as a blob in memory; the user knows its name.
  if (code == CURLE_SSL_CACERT_BADFILE && !trustFile.empty()) {
    const char* named = std::getenv("VELMORA_CA_FILE");
    const bool fromVariable = named != nullptr && *named != '\0';
    const char* whose = !ownFile.empty() ? " (the destination's): "
                        : fromVariable   ? " (VELMORA_CA_FILE): "
                                         : " (the local velmora-host's): ";
    failure.message = "cannot use the certificates in " + trustFile + whose + failure.message;
  }
  return failure;
}

// Our own limits end a transfer through curl's generic abort codes; the
// caller is told which limit it was.
TransportFailure LimitFailure(CURLcode code, const BodySink& sink, const ReplyClock& clock,
                              const TransferPlan& plan) {
  if (clock.passed) {
    return {CURLE_OPERATION_TIMEDOUT, "no whole reply within " +
                                          std::to_string(plan.replyDeadlineSeconds) +
                                          " s of sending the request"};
  }
  if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED) {
    return {CURLE_FILESIZE_EXCEEDED,
            "the reply is larger than " + std::to_string(plan.replyLimit) + " bytes"};
  }
  return {};
}

}  // namespace

CurlList HeaderLines(const Text& completedHeaders) {
  CurlList list;
  const auto append = [&list](const char* line) { AppendLine(list, line); };
  // curl itself drops a line with neither colon nor semicolon: it names no
  // header.
  for (const Text& line : Split(completedHeaders, "\r\n")) {
    if (!line.empty()) {
      append(line.c_str());
    }
  }
  // A bare "Name:" tells curl to leave out a line of its own. Lines the
  // caller gave by these names come first in the list and still go out.
  append("Expect:");
  append("Accept:");
  append("Content-Type:");
  return list;
}

CurlList SignedHeaderLines(const Text& headers) {
  CurlList list;
  for (const Text& line : Split(headers, "\r\n")) {
    if (!line.empty()) AppendLine(list, line.c_str());
  }
  return list;
}

TransferOutcome RunTransfer(CURL* handle, const TransferPlan& plan) {
  TransferOutcome outcome;
  HeaderBlockCollector collector;
  CurlErrorBuffer errors;

  const std::string agentLine = FirstLine(plan.agent);
  SetCommonOptions(handle, plan, agentLine);
  std::string trustFile;
  SetMethod(handle, plan);
  NameMethod(handle, plan);
  BodySink sink{&outcome.body, plan.replyLimit};
  CurlEasySetOpt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
  CurlEasySetOpt(handle, CURLOPT_WRITEDATA, &sink);
  if (plan.replyLimit != 0) {
    // A declared length past the limit ends the transfer before any body.
    CurlEasySetOpt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(plan.replyLimit));
  }
  TransferWatch watch{ReplyClock{plan.replyDeadlineSeconds},
                      SendProgressThrottle(plan.sendProgress), plan.stillWanted};
  const ReplyClock& clock = watch.clock;
  const bool observed = plan.sendProgress != nullptr && *plan.sendProgress;
  const bool droppable = plan.stillWanted != nullptr && *plan.stillWanted;
  if (plan.replyDeadlineSeconds > 0 || observed || droppable) {
    CurlEasySetOpt(handle, CURLOPT_XFERINFOFUNCTION, WatchTransfer);
    CurlEasySetOpt(handle, CURLOPT_XFERINFODATA, &watch);
    CurlEasySetOpt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  CurlEasySetOpt(handle, CURLOPT_HEADERFUNCTION, HeaderBlockCollector::OnHeader);
  CurlEasySetOpt(handle, CURLOPT_HEADERDATA, &collector);
  CurlEasySetOpt(handle, CURLOPT_ERRORBUFFER, errors.text);

  // Redirects are followed here rather than by curl so that each hop picks
  // its proxy by its own scheme: curl would keep the first hop's proxy.
  std::string url = plan.url;
  for (int hop = 0;; ++hop) {
    CurlEasySetOpt(handle, CURLOPT_URL, url.c_str());
    ChooseProxy(handle, url, plan.proxy);
    trustFile = TrustForHop(handle, url, plan.authorityFile);
    outcome.body.clear();
    collector.forget();
    sink.overflowed = false;
    watch.clock.restart();
    watch.progress.Restart();
    errors.clear();

    const CURLcode code = CurlEasyPerform(handle);
    outcome.status = 0;
    CurlEasyGetInfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
    if (code != CURLE_OK) {
      outcome.failure = LimitFailure(code, sink, clock, plan);
      if (watch.dropped) outcome.failure = {CURLE_ABORTED_BY_CALLBACK, "no longer wanted"};
      if (outcome.failure.code == 0)
        outcome.failure = FailureOf(handle, code, errors, trustFile, plan.authorityFile);
      // A read that fails delivers no more, but what came before it stays:
      // once the reply has begun, its bytes and header block are the
      // caller's. Before that (connect, TLS, send) there is no reply at all.
      if (outcome.status == 0) {
        outcome.body.clear();
        collector.forget();
      }
      break;
    }
    // curl takes a connection closed inside the header block for the end
    // of a reply; it is a cut like any other.
    if (collector.block().empty()) {
      outcome.failure = {CURLE_RECV_ERROR, "the reply ended inside its header block"};
      break;
    }
    if (plan.noRedirect || !IsFollowedRedirect(outcome.status)) {
      break;
    }
    char* next = nullptr;
    if (CurlEasyGetInfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
      break;
    }
    // Where a redirect is not followed, its own reply is what the caller
    // gets, with the reason beside it.
    if (hop == kMaxRedirects) {
      outcome.failure = {CURLE_TOO_MANY_REDIRECTS,
                         "more than " + std::to_string(kMaxRedirects) + " redirects"};
      break;
    }
    if (!MayRedirect(url, next)) {
      outcome.failure = {CURLE_UNSUPPORTED_PROTOCOL,
                         std::string("redirect not followed from ") + url + " to " + next};
      break;
    }
    url = next;
    AdaptMethodToRedirect(handle, outcome.status, plan);
  }

  outcome.headerBlock = collector.block();
  // The buffers above go away with this frame; the handle outlives it.
  CurlEasySetOpt(handle, CURLOPT_ERRORBUFFER, nullptr);
  CurlEasySetOpt(handle, CURLOPT_HTTPHEADER, nullptr);
  CurlEasySetOpt(handle, CURLOPT_WRITEDATA, nullptr);
  CurlEasySetOpt(handle, CURLOPT_XFERINFODATA, nullptr);
  return outcome;
}

}  // namespace velmora
