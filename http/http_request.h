#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "http/aws_sigv4.h"
#include "http/curl_failure.h"
#include "http/send_progress.h"
#include "text/text.h"

namespace velmora {

// A request that curl signs with AWS Signature Version 4 (an S3-compatible
// store's). Its header lines go out exactly as given: nothing is added to
// them, since curl signs every line of the list.
struct RequestSigning {
  AwsCredentials credentials;
  std::string region;
  std::string service = "s3";
};

// The in/out parameters of one HttpRequest call, after `url` and `method`.
// Each field is written only at the step of the request that owns it, and
// is left as it was on every earlier failure.
struct HttpExchange {
  Text postText;                  // in: body as text, when postBytes is empty
  Text cookies;                   // in/out: sent as the Cookie line; merged on return
  Text replyCookies;              // out: the reply's Set-Cookie pairs
  Text headers;                   // in/out: extra lines joined by CR LF; completed on return
  Text replyHeaders;              // out: Location target or the raw header block; not cleared
  bool noRedirect = false;        // in
  ByteSet postBytes;              // in/out: body as bytes
  ByteView postLent;              // in: body lent, sent instead of postBytes when not empty
  std::optional<Text> proxy;      // in: HTTP proxy for plain-http requests; empty still counts
  Text rawReplyHeaders;           // out: final status line and header lines, or 5000 spaces
  std::size_t replyLimit = 0;     // in: most body bytes taken from a reply; 0 for no limit
  long replyDeadlineSeconds = 0;  // in: time for a reply once the request is sent; 0 for none
  long stallSeconds = 0;          // in: time under a byte a second before giving up; 0: 60 s
  SendProgress sendProgress;      // in: told, throttled, how much of the body went out
  StillWanted stillWanted;        // in: false ends the request (failure "no longer wanted")
  long status = 0;                // out: final HTTP status, 0 when no reply came
  TransportFailure failure;       // out: what went wrong underneath, for logs and the CLI
  std::string verb = {};          // in: sent instead of POST or GET when not empty (PUT, PATCH)
  std::optional<RequestSigning> signing = {};  // in: signed by curl; `headers` go as they are
  std::string authorityFile =
      {};  // in: PEM trusted besides the system's instead of VELMORA_CA_FILE
};

// One HTTP(S) request. method 1 is POST, anything else GET; any non-zero
// method sends a body. Returns the reply body; empty when nothing was read.
// A transfer that fails after its reply began (the connection cut in the
// body, a reply past replyLimit, the deadline passed) keeps the bytes and
// the header block read so far, with `failure` naming the cause.
ByteSet HttpRequest(const Text& url, int method, HttpExchange& exchange);

}  // namespace velmora
