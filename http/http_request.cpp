#include "http/http_request.h"

#include <curl/curl.h>

#include <utility>

#include "http/curl_handles.h"
#include "http/curl_transfer.h"
#include "http/header_block.h"
#include "http/reply_walk.h"
#include "http/request_headers.h"
#include "http/transfer_url.h"
#include "text/text_ops.h"

namespace velmora {

namespace {

// Each thread keeps the handle of its last request for its next one:
// building a handle (and the event machinery curl sets up for its first
// transfer) for every picture of a batch cost more than many a small
// upload's own work. What a handle carries from one request to the next
// is only curl's caches: connections it may reuse, names it resolved, TLS
// sessions; every option goes with the reset.
thread_local CurlEasy idleHandle;

// A handle lent to one request; given back, reset, when the request ends,
// while the lists its options point at still exist.
class HandleLoan final {
 public:
  HandleLoan() : handle_(idleHandle ? std::move(idleHandle) : CurlEasy(CurlEasyInit())) {}
  ~HandleLoan() {
    if (!handle_) return;
    CurlEasyReset(handle_.get());
    idleHandle = std::move(handle_);
  }
  HandleLoan(const HandleLoan&) = delete;
  HandleLoan& operator=(const HandleLoan&) = delete;

  CURL* get() const { return handle_.get(); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  CurlEasy handle_;
};

}  // namespace

ByteSet HttpRequest(const Text& url, int method, HttpExchange& exchange) {
  const Text agent = ChooseAgent(exchange.headers);

  TransferOutcome outcome;
  {
    // The list is declared first so that it is freed after the handle is
    // given back.
    CurlList headerLines;
    HandleLoan handle;
    if (!handle) {
      exchange.status = 0;
      // Without libcurl every request ends here, naming what is missing.
      const std::string& unusable = CurlLoadFailure();
      exchange.failure = {CURLE_FAILED_INIT,
                          unusable.empty() ? CurlFailureWords(CURLE_FAILED_INIT) : unusable};
      return {};
    }

    // A signed request goes out with exactly the lines it was signed with.
    if (!exchange.signing) CompleteHeaders(exchange.headers, url, exchange.cookies);
    const bool sendsBody = method != 0;
    if (sendsBody && exchange.postBytes.empty() && exchange.postLent.empty()) {
      exchange.postBytes = ToBytes(exchange.postText);
    }
    headerLines =
        exchange.signing ? SignedHeaderLines(exchange.headers) : HeaderLines(exchange.headers);

    const ByteView body =
        exchange.postLent.empty() ? ByteView(exchange.postBytes) : exchange.postLent;
    TransferPlan plan;
    plan.url = TransferUrl(url);
    plan.method = method;
    plan.verb = exchange.verb;
    plan.authorityFile = exchange.authorityFile;
    plan.body = sendsBody ? &body : nullptr;
    plan.agent = agent;
    plan.headerLines = headerLines.get();
    plan.proxy = exchange.proxy;
    plan.noRedirect = exchange.noRedirect;
    plan.replyLimit = exchange.replyLimit;
    plan.replyDeadlineSeconds = exchange.replyDeadlineSeconds;
    plan.stallSeconds = exchange.stallSeconds;
    plan.sendProgress = &exchange.sendProgress;
    plan.stillWanted = &exchange.stillWanted;
    plan.signing = exchange.signing ? &*exchange.signing : nullptr;
    outcome = RunTransfer(handle.get(), plan);

    exchange.rawReplyHeaders = FitHeaderBlock(outcome.headerBlock);
  }
  // The handles are closed; what is left is work on texts.
  exchange.status = outcome.status;
  exchange.failure = outcome.failure;
  WalkReplyHeaders(
      {exchange.rawReplyHeaders, exchange.replyHeaders, exchange.replyCookies, exchange.cookies});
  return std::move(outcome.body);
}

}  // namespace velmora
