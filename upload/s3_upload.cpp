#include "upload/s3_upload.h"

#include <ctime>
#include <string_view>
#include <variant>

#include "http/aws_sigv4.h"
#include "http/http_request.h"
#include "picture/picture_format.h"
#include "upload/aws_keys.h"

namespace velmora {

namespace {

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

std::string DayOf(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm day{};
  gmtime_r(&seconds, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

// Keeps letters, digits and "-._" of a name; anything else becomes "_",
// so a file name can neither add a folder to the key nor hide in it.
std::string KeySafe(std::string_view text) {
  std::string safe;
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    safe += keep ? c : '_';
  }
  return safe;
}

std::string_view NameExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string Lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string_view AsChars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The value between <tag> and </tag> of an S3 error body, if any.
std::string XmlValue(std::string_view body, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  const std::size_t start = body.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = body.find(close, start);
  if (end == std::string_view::npos) return {};
  return std::string(body.substr(start + open.size(), end - start - open.size()));
}

// What the store said of a refusal, in its own words, kept to one short line.
std::string StoreWords(const ByteSet& body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  std::string words = XmlValue(text, "Code");
  const std::string message = XmlValue(text, "Message");
  if (!message.empty()) words += (words.empty() ? "" : ": ") + message;
  if (words.size() > 200) words.resize(200);
  for (char& c : words) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return words;
}

std::string SchemeOf(const std::string& url) { return url.substr(0, url.find("://") + 3); }

HttpExchange SignedExchange(const S3Bucket& bucket, const AwsKeys& keys, const UploadLimits& limits,
                            const std::string& payloadHash) {
  HttpExchange exchange;
  exchange.signing = RequestSigning{keys.credentials, bucket.region, "s3"};
  exchange.noRedirect = true;
  exchange.replyLimit = limits.replyBytes;
  exchange.replyDeadlineSeconds = limits.replySeconds;
  exchange.stallSeconds = limits.stallSeconds;
  exchange.authorityFile = bucket.caFile;
  std::string headers = "x-amz-content-sha256: " + payloadHash;
  if (!keys.sessionToken.empty()) headers += "\r\nx-amz-security-token: " + keys.sessionToken;
  exchange.headers = Text(headers);
  return exchange;
}

UploadOutcome Refused(UploadFailure failure, std::string detail, const Destination& destination) {
  UploadOutcome outcome;
  outcome.failure = failure;
  outcome.detail = std::move(detail);
  outcome.destination = Text(destination.name);
  return outcome;
}

}  // namespace

std::string S3ObjectKey(const S3Bucket& bucket, ByteView bytes, const Text& fileName,
                        std::chrono::system_clock::time_point now) {
  const PictureFormat format = SniffPictureFormat(bytes);
  const std::string_view name = fileName.view();
  std::string extension = format != PictureFormat::Unknown ? std::string(ExtensionOf(format))
                                                           : KeySafe(Lower(NameExtension(name)));
  if (extension.empty()) extension = "bin";
  const std::string_view nameExtension = NameExtension(name);
  const std::string_view stem =
      nameExtension.empty() ? name : name.substr(0, name.size() - nameExtension.size() - 1);
  std::string key = bucket.keyTemplate;
  ReplaceAll(key, "{date}", DayOf(now));
  ReplaceAll(key, "{sha256}", Sha256Hex(AsChars(bytes)));
  ReplaceAll(key, "{ext}", extension);
  ReplaceAll(key, "{name}", KeySafe(stem));
  while (key.starts_with("/")) key.erase(0, 1);
  return key;
}

std::string S3ObjectUrl(const S3Bucket& bucket, const std::string& key) {
  std::string endpoint = bucket.endpoint;
  while (endpoint.ends_with("/")) endpoint.pop_back();
  const std::string encodedKey = AwsUriEncode(key, true);
  if (bucket.pathStyle) return endpoint + "/" + bucket.bucket + "/" + encodedKey;
  const std::string scheme = SchemeOf(endpoint);
  return scheme + bucket.bucket + "." + endpoint.substr(scheme.size()) + "/" + encodedKey;
}

std::string S3PublicLink(const S3Bucket& bucket, const std::string& key) {
  if (bucket.publicUrl.empty()) return S3ObjectUrl(bucket, key);
  std::string base = bucket.publicUrl;
  while (base.ends_with("/")) base.pop_back();
  return base + "/" + AwsUriEncode(key, true);
}

UploadOutcome UploadToS3(const Destination& destination, const OutgoingPicture& picture,
                         const UploadLimits& limits, const SendProgress& progress,
                         const StillWanted& stillWanted, const RetryWait& wait) {
  const S3Bucket& bucket = destination.s3;
  const std::string problem = S3BucketProblem(bucket);
  if (!problem.empty()) return Refused(UploadFailure::Internal, problem, destination);
  auto found = AwsKeysFor(bucket.profile);
  if (const auto* missing = std::get_if<std::string>(&found)) {
    return Refused(UploadFailure::Internal, *missing, destination);
  }
  const AwsKeys& keys = std::get<AwsKeys>(found);

  const std::string key =
      S3ObjectKey(bucket, picture.bytes, picture.fileName, std::chrono::system_clock::now());
  const PictureFormat format = SniffPictureFormat(picture.bytes);
  const std::string_view type =
      format != PictureFormat::Unknown ? MimeTypeOf(format) : "application/octet-stream";
  // The store checks the body against this hash, so a picture changed on
  // the way is refused rather than stored.
  const std::string payloadHash = Sha256Hex(AsChars(picture.bytes));
  const Text url(S3ObjectUrl(bucket, key));

  RetryLimits retry;
  retry.replySeconds = limits.replySeconds;
  retry.stillWanted = stillWanted;
  retry.wait = wait;
  UploadOutcome outcome = WithRetryAfter(
      [&](HttpExchange& exchange) {
        exchange = SignedExchange(bucket, keys, limits, payloadHash);
        exchange.headers += Text("\r\nContent-Type: " + std::string(type));
        if (!bucket.acl.empty()) exchange.headers += Text("\r\nx-amz-acl: " + bucket.acl);
        exchange.verb = "PUT";
        exchange.postLent = picture.bytes;
        exchange.sendProgress = progress;
        exchange.stillWanted = stillWanted;
        const ByteSet reply = HttpRequest(url, 1, exchange);
        exchange.postLent = {};
        UploadOutcome attempt;
        attempt.status = exchange.status;
        attempt.detail = exchange.failure.message;
        if (exchange.failure.code != 0) {
          attempt.failure = FailureOfTransport(exchange.failure);
        } else if (exchange.status >= 300 && exchange.status < 400) {
          attempt.failure = UploadFailure::Redirected;
        } else if (exchange.status < 200 || exchange.status >= 300) {
          attempt.failure = UploadFailure::HttpStatus;
          attempt.detail = StoreWords(reply);
        }
        return attempt;
      },
      retry);
  outcome.destination = Text(destination.name);
  if (!outcome.failed()) {
    outcome.link = Text(S3PublicLink(bucket, key));
    outcome.deletion = Text(key);
  }
  return outcome;
}

std::string DeleteFromS3(const S3Bucket& bucket, const std::string& key,
                         const UploadLimits& limits) {
  const std::string problem = S3BucketProblem(bucket);
  if (!problem.empty()) return problem;
  if (key.empty()) return "no object key";
  auto found = AwsKeysFor(bucket.profile);
  if (const auto* missing = std::get_if<std::string>(&found)) return *missing;
  HttpExchange exchange =
      SignedExchange(bucket, std::get<AwsKeys>(found), limits, Sha256Hex(std::string_view()));
  exchange.verb = "DELETE";
  const ByteSet reply = HttpRequest(Text(S3ObjectUrl(bucket, key)), 0, exchange);
  if (exchange.failure.code != 0) return exchange.failure.message;
  if (exchange.status >= 200 && exchange.status < 300) return {};
  const std::string words = StoreWords(reply);
  return "the store answered HTTP " + std::to_string(exchange.status) +
         (words.empty() ? std::string() : " (" + words + ")");
}

}  // namespace velmora
