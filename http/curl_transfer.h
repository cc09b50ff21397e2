#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "http/curl_handles.h"
#include "http/http_request.h"
#include "http/send_progress.h"
#include "text/text.h"

namespace velmora {

// Everything one transfer needs, decided by HttpRequest beforehand.
struct TransferPlan {
  std::string url;                 // "http://" or "https://", host, ":" port, path
  int method = 0;                  // 1 POST, anything else GET
  std::string verb;                // sent instead of POST or GET when not empty
  std::string authorityFile;       // PEM trusted besides the system's; empty: the usual
  const ByteView* body = nullptr;  // sent as given, never copied; null sends none
  Text agent;
  const curl_slist* headerLines = nullptr;
  std::optional<Text> proxy;  // for plain-http hops only; empty means direct
  bool noRedirect = false;
  std::size_t replyLimit = 0;                  // 0: no limit
  long replyDeadlineSeconds = 0;               // 0: none
  long stallSeconds = 0;                       // 0: kStalledSeconds
  const SendProgress* sendProgress = nullptr;  // told how much of the body went out; may be null
  const StillWanted* stillWanted = nullptr;    // false ends the transfer; may be null
  const RequestSigning* signing = nullptr;     // SigV4 by curl; may be null
};

struct TransferOutcome {
  ByteSet body;             // the last reply's body, as far as it came
  std::string headerBlock;  // the last reply's block, CR LF lines; empty when none came
  long status = 0;          // the last reply's status; 0 when none came
  TransportFailure failure;
};

// The header list for curl: one entry per non-empty line of the completed
// header text (an empty entry would end the header block on the wire), plus
// entries that keep curl from adding lines of its own the caller did not ask
// for.
CurlList HeaderLines(const Text& completedHeaders);

// The header list for a signed request: the lines as given and nothing
// else, since curl signs every entry, even one that only keeps a line of its
// own from going out.
CurlList SignedHeaderLines(const Text& headers);

// Runs the request on `handle`, following redirects itself unless
// plan.noRedirect, and leaves the handle for the caller to clean up.
TransferOutcome RunTransfer(CURL* handle, const TransferPlan& plan);

}  // namespace velmora
