#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/http_request.h"
#include "text/text.h"
#include "upload/upload_outcome.h"

namespace velmora {

// What one upload may take: the most reply bytes read, the time the whole
// reply has once the picture has gone out, and how long it may move under a
// byte a second (0: the 60 s of every request). The stall limit never cuts
// a reply still within its time. The connect limit is that of every request.
struct UploadLimits {
  std::size_t replyBytes = 1024 * 1024;
  long replySeconds = 120;
  long stallSeconds = 0;
};

// The two hosts the upload talks to: where pictures are posted, and the
// host that serves them back. Each is "host" or "host:port".
struct UploadEndpoint {
  Text uploadHost;
  Text pictureHost;
  UploadLimits limits = {};
  // Sent as "Authorization: Bearer <token>" to a host that asks for one;
  // empty sends no such line, so the request stays exactly as it always was.
  Text token = {};
  // The whole URL pictures are posted to, http or https (an IPv6 literal in
  // brackets included); empty: "http://", uploadHost and the design's path.
  Text uploadUrl = {};
  // Whether pictureHost was chosen. When it was not, a reply whose JSON
  // "url" is an absolute https link ending in the identifier names the
  // link: the host that stored the picture knows where it serves it.
  bool pictureHostChosen = true;
  // A PEM file of authorities trusted for https besides the system's;
  // empty: VELMORA_CA_FILE's (or the local host's), as for every request.
  std::string caFile = {};
};

// Built-in defaults, overridden by VELMORA_UPLOAD_HOST and
// VELMORA_PICTURE_HOST when they are set and not empty.
// VELMORA_UPLOAD_URL, when set and not empty, is the whole upload URL and
// wins over VELMORA_UPLOAD_HOST. VELMORA_UPLOAD_TOKEN, when set and not
// empty, is the upload token.
UploadEndpoint EndpointFromEnvironment();

// Why `value` is no upload URL such as VELMORA_UPLOAD_URL, in English;
// empty when it is one: http:// or https://, a host[:port] as
// HostSettingProblem wants it, and a path (with a query) of visible
// characters, or none.
std::string UploadUrlProblem(std::string_view value);

// The link a reply names itself: its JSON "url" when that is an absolute
// https URL without spaces or control characters that ends in "/" and
// `identifier`; empty otherwise.
Text LinkNamedByReply(std::string_view reply, const Text& identifier);

// How a reply says its upload is undone: its JSON "delete_url" when that is
// an absolute http or https URL of at most 8 KiB without spaces or control
// characters; empty otherwise.
Text DeletionNamedByReply(std::string_view reply);

Text UploadUrl(const UploadEndpoint& endpoint);
Text UploadHeaders(const UploadEndpoint& endpoint);
Text LinkPrefix(const UploadEndpoint& endpoint);

// The longest identifier a link is made of: a host that answers with more
// is not naming a picture, and the link would flood the terminal and the
// history.
inline constexpr std::size_t kMaxIdentifierBytes = 1024;

// Why `identifier` may not stand in a link, or None: it must not be empty,
// hold only letters, digits and "-._~" (the characters a URL carries
// unescaped; NoIdentifier otherwise), not be "." or ".." (IdentifierIsDots:
// in a link they name the folder or its parent) and be at most
// kMaxIdentifierBytes long (IdentifierTooLong).
UploadFailure IdentifierProblem(const Text& identifier);

// The upload failure a transport failure amounts to (None for none).
UploadFailure FailureOfTransport(const TransportFailure& failure);

// Whether `identifier` may stand in a link: IdentifierProblem finds none.
bool IsUsableIdentifier(const Text& identifier);

// Posts the picture's bytes and returns its public link: LinkPrefix followed
// by the identifier the host answers with. A failed upload (no whole reply,
// a redirect or other non-2xx status, no usable identifier: see
// IdentifierProblem) gives the bare
// LinkPrefix. The POST follows no redirect. pictureBytes is lent to the
// request, which only reads it, without a copy. `exchange`, when given,
// receives the request as it went (status, transport failure, headers).
// `progress`, when given, is told on this thread how much of the picture
// has gone out (throttled; see SendProgress).
Text UploadImage(ByteView pictureBytes, const UploadEndpoint& endpoint,
                 HttpExchange* exchange = nullptr, const SendProgress& progress = {});
Text UploadImage(ByteView pictureBytes);

// The same upload, telling what became of it: the link, or why it failed.
// It ends at once, failed, when `stillWanted` (given) says no.
UploadOutcome UploadWithOutcome(ByteView pictureBytes, const UploadEndpoint& endpoint,
                                HttpExchange* exchange = nullptr, const SendProgress& progress = {},
                                const StillWanted& stillWanted = {});

}  // namespace velmora
