#include "upload/upload_image.h"

#include <cstdlib>

#include "text/extract.h"
#include "text/text_ops.h"

namespace velmora {

namespace {

Text EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? Text(value) : Text(fallback);
}

bool IsSuccessStatus(long status) { return status >= 200 && status < 300; }

}  // namespace

UploadEndpoint EndpointFromEnvironment() {
  return {EnvironmentOr("VELMORA_UPLOAD_HOST", VELMORA_DEFAULT_UPLOAD_HOST),
          EnvironmentOr("VELMORA_PICTURE_HOST", VELMORA_DEFAULT_PICTURE_HOST)};
}

Text UploadUrl(const UploadEndpoint& endpoint) {
  return "http://" + endpoint.uploadHost + "/wb/x.php?up&_r=0.550335450346102";
}

Text UploadHeaders(const UploadEndpoint& endpoint) {
  return "Content-Type: image/png\r\nReferer: http://" + endpoint.uploadHost + "/wb/";
}

Text LinkPrefix(const UploadEndpoint& endpoint) {
  return "https://" + endpoint.pictureHost + "/large/";
}

Text UploadImage(ByteSet& pictureBytes, const UploadEndpoint& endpoint, HttpExchange* outcome) {
  HttpExchange exchange;
  exchange.headers = UploadHeaders(endpoint);
  // Lent to the request, not copied: pictures can be hundreds of megabytes.
  exchange.postBytes = std::move(pictureBytes);
  const ByteSet reply = HttpRequest(UploadUrl(endpoint), 1, exchange);
  pictureBytes = std::move(exchange.postBytes);

  // An error reply can hold a quoted value too; only a successful reply
  // carries an identifier, anything else is a failed upload.
  Text identifier;
  if (IsSuccessStatus(exchange.status)) identifier = TextBetween(ToText(reply), ":\"", "\"");
  if (outcome) *outcome = std::move(exchange);
  return LinkPrefix(endpoint) + identifier;
}

Text UploadImage(ByteSet& pictureBytes) {
  return UploadImage(pictureBytes, EndpointFromEnvironment());
}

}  // namespace velmora
