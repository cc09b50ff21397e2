#include "upload/upload_image.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "http/transport_problem.h"
#include "text/extract.h"
#include "text/text_ops.h"
#include "upload/host_setting.h"

namespace velmora {

namespace {

Text EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? Text(value) : Text(fallback);
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A token goes into a header line, so it may hold only visible ASCII: a
// CR or LF in it could add lines of its own to the request. One that does
// not qualify is not sent, and the host's refusal says why the upload
// failed.
bool IsTokenText(const Text& token) {
  if (token.empty()) return false;
  for (const char c : token.view()) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

UploadFailure FailureOfTransport(const TransportFailure& failure) {
  switch (ProblemOf(failure)) {
    case TransportProblem::None:
      return UploadFailure::None;
    case TransportProblem::ConnectionRefused:
      return UploadFailure::ConnectionRefused;
    case TransportProblem::CannotConnect:
      return UploadFailure::CannotConnect;
    case TransportProblem::HostNotFound:
      return UploadFailure::HostNotFound;
    case TransportProblem::TimedOut:
      return UploadFailure::TimedOut;
    case TransportProblem::SecureConnection:
      return UploadFailure::SecureConnection;
    case TransportProblem::ConnectionLost:
      return UploadFailure::ConnectionLost;
    case TransportProblem::ReplyTooLarge:
      return UploadFailure::ReplyTooLarge;
    case TransportProblem::Other:
      break;
  }
  return UploadFailure::TransferFailed;
}

UploadEndpoint EndpointFromEnvironment() {
  UploadEndpoint endpoint{EnvironmentOr("VELMORA_UPLOAD_HOST", VELMORA_DEFAULT_UPLOAD_HOST),
                          EnvironmentOr("VELMORA_PICTURE_HOST", VELMORA_DEFAULT_PICTURE_HOST)};
  endpoint.token = EnvironmentOr("VELMORA_UPLOAD_TOKEN", "");
  endpoint.uploadUrl = EnvironmentOr("VELMORA_UPLOAD_URL", "");
  endpoint.pictureHostChosen = !EnvironmentOr("VELMORA_PICTURE_HOST", "").empty();
  return endpoint;
}

std::string UploadUrlProblem(std::string_view value) {
  std::string_view rest;
  if (value.starts_with("http://")) {
    rest = value.substr(7);
  } else if (value.starts_with("https://")) {
    rest = value.substr(8);
  } else {
    return "it must begin with http:// or https://";
  }
  const std::size_t slash = rest.find_first_of("/?#");
  const std::string hostProblem = HostSettingProblem(rest.substr(0, slash));
  if (!hostProblem.empty()) return hostProblem;
  if (slash == std::string_view::npos) return {};
  if (rest[slash] == '#') return "it holds a fragment ('#'), which is never sent";
  for (const char c : rest.substr(slash)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return "its path holds a space or a control character";
    if (c == '#') return "it holds a fragment ('#'), which is never sent";
  }
  return {};
}

Text UploadUrl(const UploadEndpoint& endpoint) {
  if (!endpoint.uploadUrl.empty()) return endpoint.uploadUrl;
  return "http://" + endpoint.uploadHost + "/wb/x.php?up&_r=0.550335450346102";
}

namespace {

// scheme://host[:port] of the URL pictures are posted to.
Text UploadOrigin(const UploadEndpoint& endpoint) {
  if (endpoint.uploadUrl.empty()) return "http://" + endpoint.uploadHost;
  const std::string_view url = endpoint.uploadUrl.view();
  const std::size_t scheme = url.find("://");
  const std::size_t end = url.find_first_of("/?#", scheme + 3);
  return Text(std::string(url.substr(0, end)));
}

}  // namespace

Text UploadHeaders(const UploadEndpoint& endpoint) {
  Text headers = "Content-Type: image/png\r\nReferer: " + UploadOrigin(endpoint) + "/wb/";
  if (IsTokenText(endpoint.token))
    headers = headers + "\r\nAuthorization: Bearer " + endpoint.token;
  return headers;
}

Text LinkPrefix(const UploadEndpoint& endpoint) {
  return "https://" + endpoint.pictureHost + "/large/";
}

UploadFailure IdentifierProblem(const Text& identifier) {
  if (identifier.empty()) return UploadFailure::NoIdentifier;
  for (const char c : identifier.view()) {
    if (!IsUnreserved(static_cast<unsigned char>(c))) return UploadFailure::NoIdentifier;
  }
  if (identifier.view() == "." || identifier.view() == "..") return UploadFailure::IdentifierIsDots;
  if (identifier.view().size() > kMaxIdentifierBytes) return UploadFailure::IdentifierTooLong;
  return UploadFailure::None;
}

bool IsUsableIdentifier(const Text& identifier) {
  return IdentifierProblem(identifier) == UploadFailure::None;
}

Text LinkNamedByReply(std::string_view reply, const Text& identifier) {
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (!parsed.is_object()) return {};
  const auto url = parsed.find("url");
  if (url == parsed.end() || !url->is_string()) return {};
  const std::string& link = url->get_ref<const std::string&>();
  if (!link.starts_with("https://") || link.size() <= 8) return {};
  for (const char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return {};
  }
  // The part before the identifier must name a host and end in "/".
  const std::string tail = "/" + identifier.str();
  if (identifier.empty() || !link.ends_with(tail) || link.size() == 8 + tail.size()) return {};
  return Text(link);
}

Text DeletionNamedByReply(std::string_view reply) {
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (!parsed.is_object()) return {};
  const auto url = parsed.find("delete_url");
  if (url == parsed.end() || !url->is_string()) return {};
  const std::string& link = url->get_ref<const std::string&>();
  const bool absolute = (link.starts_with("https://") && link.size() > 8) ||
                        (link.starts_with("http://") && link.size() > 7);
  if (!absolute || link.size() > 8192) return {};
  for (const char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return {};
  }
  return Text(link);
}

UploadOutcome UploadWithOutcome(ByteView pictureBytes, const UploadEndpoint& endpoint,
                                HttpExchange* exchangeOut, const SendProgress& progress,
                                const StillWanted& stillWanted) {
  HttpExchange exchange;
  exchange.sendProgress = progress;
  exchange.stillWanted = stillWanted;
  exchange.headers = UploadHeaders(endpoint);
  // A redirect would carry the picture to a host nobody chose; the request
  // on the wire is the same either way.
  exchange.noRedirect = true;
  exchange.replyLimit = endpoint.limits.replyBytes;
  exchange.replyDeadlineSeconds = endpoint.limits.replySeconds;
  exchange.stallSeconds = endpoint.limits.stallSeconds;
  // Lent to the request, not copied: pictures can be hundreds of megabytes.
  exchange.postLent = pictureBytes;
  exchange.authorityFile = endpoint.caFile;
  const ByteSet reply = HttpRequest(UploadUrl(endpoint), 1, exchange);
  // The caller's exchange outlives the loan.
  exchange.postLent = {};

  UploadOutcome outcome;
  outcome.link = LinkPrefix(endpoint);
  outcome.status = exchange.status;
  outcome.detail = exchange.failure.message;
  // Only a whole 2xx reply carries an identifier: an error reply can hold a
  // quoted value too, and a cut one may hold half of it.
  if (exchange.failure.code != 0) {
    outcome.failure = FailureOfTransport(exchange.failure);
  } else if (exchange.status >= 300 && exchange.status < 400) {
    outcome.failure = UploadFailure::Redirected;
  } else if (exchange.status < 200 || exchange.status >= 300) {
    outcome.failure = UploadFailure::HttpStatus;
  } else {
    const Text replyText = ToText(reply);
    const Text identifier = TextBetween(replyText, ":\"", "\"");
    outcome.failure = IdentifierProblem(identifier);
    if (!outcome.failed()) {
      const Text named =
          endpoint.pictureHostChosen ? Text() : LinkNamedByReply(replyText.view(), identifier);
      outcome.link = named.empty() ? outcome.link + identifier : named;
      outcome.deletion = DeletionNamedByReply(replyText.view());
    }
  }
  if (exchangeOut) *exchangeOut = std::move(exchange);
  return outcome;
}

Text UploadImage(ByteView pictureBytes, const UploadEndpoint& endpoint, HttpExchange* exchange,
                 const SendProgress& progress) {
  return UploadWithOutcome(pictureBytes, endpoint, exchange, progress).link;
}

Text UploadImage(ByteView pictureBytes) {
  return UploadImage(pictureBytes, EndpointFromEnvironment());
}

}  // namespace velmora
