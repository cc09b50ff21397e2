#include "host/app/options.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>

#include "host/ingest/upload_expiry.h"
#include "host/s3/s3_endpoint.h"

namespace velmora::host {

namespace {

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// An http(s) URL without a query, fragment or trailing slash, so that
// "/large/<id>" can follow it.
std::string ParsePublicUrl(const std::string& text) {
  const bool scheme = text.starts_with("https://") || text.starts_with("http://");
  const std::size_t hostStart = text.find("://") + 3;
  if (!scheme || text.size() <= hostStart || text.find_first_of("?# \t\r\n") != std::string::npos ||
      text[hostStart] == '/') {
    throw OptionError("--public-url takes an http:// or https:// URL without query, got '" + text +
                      "'");
  }
  std::string url = text;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

// Where uploaders reach the upload listener: an http(s) URL, perhaps with a
// path where a proxy forwards to the listener. Given as the upload URL
// itself (ending in /upload or /wb/x.php), it names the same place.
std::string ParsePublicUploadUrl(const std::string& text) {
  const bool scheme = text.starts_with("https://") || text.starts_with("http://");
  const std::size_t hostStart = text.find("://") + 3;
  if (!scheme || text.size() <= hostStart ||
      text.find_first_of("?# \t\r\n\"\\") != std::string::npos || text[hostStart] == '/') {
    throw OptionError("--public-upload-url takes an http:// or https:// URL without query, got '" +
                      text + "'");
  }
  std::string url = text;
  while (url.ends_with('/')) url.pop_back();
  for (std::string_view endpoint : {"/upload", "/wb/x.php"}) {
    if (url.ends_with(endpoint) && url.size() - endpoint.size() > hostStart) {
      url.resize(url.size() - endpoint.size());
      break;
    }
  }
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::chrono::seconds ParseExpiryOption(const std::string& key, const std::string& text) {
  const std::optional<std::chrono::seconds> duration = ParseExpiry(text);
  if (!duration) {
    throw OptionError(key + " takes a whole number and a unit s, m, h or d (e.g. 30d), got '" +
                      text + "'");
  }
  return *duration;
}

// s3://BUCKET or s3://BUCKET/PREFIX; the prefix gets one slash at its end.
void ParseStore(const std::string& text, S3StoreOptions& s3) {
  constexpr std::string_view kScheme = "s3://";
  if (!text.starts_with(kScheme)) {
    throw OptionError("--store takes s3://BUCKET[/PREFIX], got '" + text +
                      "' (without --store, pictures stay in the data folder)");
  }
  const std::string rest = text.substr(kScheme.size());
  const auto slash = rest.find('/');
  s3.bucket = rest.substr(0, slash);
  if (!ValidBucketName(s3.bucket)) {
    throw OptionError("the bucket name '" + s3.bucket +
                      "' is not 3-63 lower-case letters, digits, dots and hyphens");
  }
  std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  while (prefix.ends_with('/')) prefix.pop_back();
  if (prefix.starts_with('/') || prefix.find("//") != std::string::npos ||
      (!prefix.empty() && !ValidObjectKey(prefix + "/"))) {
    throw OptionError("the key prefix in '" + text +
                      "' must be words separated by single slashes, without control characters");
  }
  s3.keyPrefix = prefix.empty() ? prefix : prefix + "/";
}

// A time as N (seconds), Ns or Nms; more than zero.
bool ParseDuration(const std::string& text, std::chrono::milliseconds& duration) {
  std::string number = text;
  std::uint64_t scale = 1000;
  if (number.ends_with("ms")) {
    number.resize(number.size() - 2);
    scale = 1;
  } else if (number.ends_with("s")) {
    number.resize(number.size() - 1);
  }
  std::uint64_t count = 0;
  // At most a day: a longer deadline is no deadline.
  if (!ParseNumber(number, count) || count == 0 || count > 86'400'000 / scale) return false;
  duration = std::chrono::milliseconds(count * scale);
  return true;
}

bool IsS3Option(const std::string& key) { return key.starts_with("--s3-"); }

}  // namespace

std::string PublicBase(const HostOptions& options, int picturePort) {
  if (options.publicUrl) return *options.publicUrl;
  if (picturePort != 443) return "https://" + options.pictures.authority(picturePort);
  const std::string& host = options.pictures.host;
  return "https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
}

std::string UploadBase(const HostOptions& options, int uploadPort) {
  if (options.publicUploadUrl) return *options.publicUploadUrl;
  return "http://" + options.upload.authority(uploadPort);
}

Endpoint ParseEndpoint(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    throw OptionError("expected HOST:PORT, got '" + text + "'");
  }
  Endpoint endpoint;
  endpoint.host = text.substr(0, colon);
  if (endpoint.host.front() == '[') {
    if (endpoint.host.size() < 3 || endpoint.host.back() != ']') {
      throw OptionError("bad IPv6 address in '" + text + "'");
    }
    endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  } else if (endpoint.host.find(':') != std::string::npos) {
    throw OptionError("write an IPv6 address in brackets, as [::1]:PORT, not '" + text + "'");
  }
  if (!ParseNumber(text.substr(colon + 1), endpoint.port) || endpoint.port < 0 ||
      endpoint.port > 65535) {
    throw OptionError("bad port in '" + text + "' (0 to 65535; 0 takes a free port)");
  }
  return endpoint;
}

HostOptions ParseOptions(const std::vector<std::string>& args,
                         const std::filesystem::path& defaultDataDir) {
  HostOptions options;
  options.dataDir = defaultDataDir;
  S3StoreOptions s3;
  bool storeGiven = false;
  // The --s3-* options seen, which mean nothing without --store s3://...
  std::vector<std::string> s3Given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "-h" || name == "--help") {
      options.help = true;
      continue;
    }
    // Switches without a value.
    if (name == "--keep-metadata") {
      options.keepMetadata = true;
      continue;
    }
    if (name == "--s3-virtual-host" || name == "--s3-redirect") {
      (name == "--s3-redirect" ? s3.redirect : s3.virtualHost) = true;
      s3Given.push_back(name);
      continue;
    }
    // Every other option takes a value, given as the next word or after "=".
    std::string key = name;
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      key = name.substr(0, equals);
      value = name.substr(equals + 1);
    }
    const bool known =
        key == "--upload" || key == "--pictures" || key == "--data" || key == "--max-size" ||
        key == "--cert" || key == "--key" || key == "--token-file" || key == "--public-url" ||
        key == "--max-per-address" || key == "--uploader-config" || key == "--store" ||
        key == "--s3-endpoint" || key == "--s3-region" || key == "--s3-credentials" ||
        key == "--s3-ca-file" || key == "--head-timeout" || key == "--rate-grace" ||
        key == "--min-rate" || key == "--answer-timeout" || key == "--public-upload-url" ||
        key == "--max-expire" || key == "--default-expire" || key == "--sweep-interval" ||
        key == "--uploads-per-minute-per-token" || key == "--uploads-per-minute-per-address";
    if (key == "--s3-virtual-host" || key == "--s3-redirect" || key == "--keep-metadata") {
      throw OptionError(key + " takes no value");
    }
    if (!known) throw OptionError("unknown option '" + name + "'");
    if (!value) {
      if (i + 1 >= args.size()) throw OptionError(key + " needs a value");
      value = args[++i];
    }
    if (key == "--upload") {
      options.upload = ParseEndpoint(*value);
    } else if (key == "--pictures") {
      options.pictures = ParseEndpoint(*value);
    } else if (key == "--data") {
      if (value->empty()) throw OptionError("--data needs a folder");
      options.dataDir = *value;
    } else if (key == "--max-size") {
      if (!ParseNumber(*value, options.maxSize) || options.maxSize == 0) {
        throw OptionError("--max-size takes a positive number of bytes, got '" + *value + "'");
      }
    } else if (key == "--cert") {
      options.certFile = *value;
    } else if (key == "--key") {
      options.keyFile = *value;
    } else if (key == "--token-file") {
      if (value->empty()) throw OptionError("--token-file needs a file");
      options.tokenFile = *value;
    } else if (key == "--public-url") {
      options.publicUrl = ParsePublicUrl(*value);
    } else if (key == "--public-upload-url") {
      options.publicUploadUrl = ParsePublicUploadUrl(*value);
    } else if (key == "--max-expire") {
      options.maxExpire = ParseExpiryOption(key, *value);
    } else if (key == "--default-expire") {
      options.defaultExpire = ParseExpiryOption(key, *value);
    } else if (key == "--sweep-interval") {
      // Seconds and less as the other times are written; minutes and more
      // as expiries are.
      if (const std::optional<std::chrono::seconds> long_ = ParseExpiry(*value)) {
        options.sweepInterval = *long_;
      } else if (!ParseDuration(*value, options.sweepInterval)) {
        throw OptionError(key + " takes a time such as 500ms, 30s, 10m or 1h, got '" + *value +
                          "'");
      }
    } else if (key == "--uploads-per-minute-per-token" ||
               key == "--uploads-per-minute-per-address") {
      unsigned& limit = key == "--uploads-per-minute-per-token"
                            ? options.uploadsPerMinutePerToken
                            : options.uploadsPerMinutePerAddress;
      if (!ParseNumber(*value, limit) || limit == 0 || limit > 1'000'000) {
        throw OptionError(key + " takes a number of uploads from 1 to 1000000, got '" + *value +
                          "'");
      }
    } else if (key == "--store") {
      ParseStore(*value, s3);
      storeGiven = true;
    } else if (IsS3Option(key)) {
      if (value->empty()) throw OptionError(key + " needs a value");
      s3Given.push_back(key);
      if (key == "--s3-endpoint") {
        const S3Result<S3Endpoint> endpoint = ParseS3Endpoint(*value);
        if (!endpoint) throw OptionError("--s3-endpoint: " + endpoint.failure().detail);
        s3.endpoint = *value;
      } else if (key == "--s3-region") {
        s3.region = *value;
      } else if (key == "--s3-credentials") {
        s3.credentialsFile = *value;
      } else {
        s3.caFile = *value;
      }
    } else if (key == "--max-per-address") {
      if (!ParseNumber(*value, options.limits.perAddress) || options.limits.perAddress == 0) {
        throw OptionError("--max-per-address takes a positive number, got '" + *value + "'");
      }
    } else if (key == "--head-timeout" || key == "--rate-grace" || key == "--answer-timeout") {
      auto& duration = key == "--head-timeout" ? options.limits.headDeadline
                       : key == "--rate-grace" ? options.limits.rateGrace
                                               : options.limits.answerDeadline;
      if (!ParseDuration(*value, duration)) {
        throw OptionError(key + " takes a time such as 10, 10s or 500ms, got '" + *value + "'");
      }
    } else if (key == "--min-rate") {
      if (!ParseNumber(*value, options.limits.minBytesPerSecond) ||
          options.limits.minBytesPerSecond == 0) {
        throw OptionError("--min-rate takes a positive number of bytes a second, got '" + *value +
                          "'");
      }
    } else {
      if (*value != "sharex" && *value != "picgo") {
        throw OptionError("--uploader-config takes sharex or picgo, got '" + *value + "'");
      }
      options.uploaderConfig = *value;
    }
  }
  if (!storeGiven && !s3Given.empty()) {
    throw OptionError(s3Given.front() + " needs --store s3://BUCKET[/PREFIX]");
  }
  if (storeGiven) {
    if (s3.endpoint.empty()) {
      throw OptionError("--store s3://... needs --s3-endpoint URL (e.g. https://s3.example.org)");
    }
    options.s3 = std::move(s3);
  }
  if (options.maxExpire && options.defaultExpire && *options.defaultExpire > *options.maxExpire) {
    throw OptionError("--default-expire is longer than --max-expire");
  }
  if (options.certFile.has_value() != options.keyFile.has_value()) {
    throw OptionError("--cert and --key go together");
  }
  if (!options.help && options.dataDir.empty()) {
    throw OptionError("no data folder: set HOME or XDG_DATA_HOME, or give --data");
  }
  return options;
}

std::string UsageText() {
  return R"(Usage: velmora-host [OPTION]...
A small self-hosted picture host for Velmora.

Pictures are posted to http://UPLOAD/wb/x.php (or /upload), as raw bytes or as
multipart/form-data with a file part, and served at https://PICTURES/large/ID,
where ID is the SHA-256 of the stored bytes plus an extension. The reply is JSON with
"id", "size", "url" and "delete_url". Accepted: JPEG, PNG, GIF, BMP, WebP, ICO,
CUR and PCX. An upload may ask to last a while, as ?expire=TIME, an X-Expire
header or a form field "expire" (30s, 15m, 12h, 7d); after that, or once it is
deleted (DELETE on its delete_url, or the page there), it is gone. A picture
uploaded several times is removed once none of its uploads is left.

Options:
  --upload HOST:PORT    plain-HTTP upload listener (default 127.0.0.1:8765)
  --pictures HOST:PORT  HTTPS picture listener (default localhost:8766)
  --data DIR            data folder (default $XDG_DATA_HOME/velmora-host,
                        or ~/.local/share/velmora-host)
  --max-size BYTES      largest accepted picture (default 33554432, 32 MiB)
  --keep-metadata       store pictures as they came; by default Exif (GPS,
                        camera, thumbnail), XMP, IPTC and comments are taken
                        out of JPEG, PNG and GIF pictures, pixels untouched,
                        orientation and colour profile kept
  --cert FILE --key FILE
                        serve pictures with this certificate chain and key
                        instead of the local authority made in the data folder
  --public-url URL      where pictures are seen from outside, e.g. behind a
                        TLS reverse proxy (default https:// and the picture
                        listener's address); links are URL/large/ID
  --public-upload-url URL
                        where uploaders reach the upload listener from
                        outside, through a proxy (e.g. https://up.example.org);
                        used for the uploader configurations and deletion
                        links (default http:// and the upload listener)
  --token-file FILE     uploads must show one of the tokens in FILE (one a
                        line) as "Authorization: Bearer TOKEN" or ?token=TOKEN
  --uploads-per-minute-per-token N
  --uploads-per-minute-per-address N
                        at most N uploads a minute with one token, or from
                        one address (an IPv6 /64); more are answered 429 with
                        Retry-After (default: no limit)
  --max-expire TIME     the longest an upload may ask to last (default: no
                        limit); TIME is a number and a unit s, m, h or d
  --default-expire TIME how long an upload that asks nothing lasts (default:
                        --max-expire, or for ever without it)
  --sweep-interval TIME how often pictures that no live upload refers to are
                        removed (default 10m; also N, Ns or Nms)
  --max-per-address N   open connections allowed from one address on each
                        listener (default 32)
  --head-timeout TIME   a request head (and TLS handshake) must arrive whole
                        within TIME; an idle kept-alive connection ends then
                        (default 10s; TIME is N, Ns or Nms)
  --rate-grace TIME --min-rate BYTES
                        after TIME, a body (either way) must keep up with
                        BYTES a second; a reply, in every further TIME
                        (defaults 10s and 4096)
  --answer-timeout TIME a request whose answer (storing the picture, the
                        object store) takes longer than TIME is cut off
                        (default 90s)
  --uploader-config sharex|picgo
                        print a custom-uploader configuration for ShareX or
                        PicGo's web-uploader, built from the other options,
                        and exit
  -h, --help            show this help

Pictures in an S3-compatible object store (Ceph RGW, MinIO, AWS S3, ...),
which several hosts may share:
  --store s3://BUCKET[/PREFIX]
                        keep pictures in BUCKET (under PREFIX/) instead of
                        the data folder, which then holds only the TLS files
                        and uploads on their way in
  --s3-endpoint URL     the store, e.g. https://s3.example.org (required)
  --s3-virtual-host     address the bucket as BUCKET.HOST (default: path-style,
                        HOST/BUCKET)
  --s3-region NAME      the region to sign for (default us-east-1)
  --s3-credentials FILE read the keys from FILE (aws_access_key_id and
                        aws_secret_access_key of its [default] profile)
                        instead of AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY
  --s3-ca-file FILE     trust this PEM authority for the store's certificate
  --s3-redirect         answer picture requests with a redirect to a
                        time-limited presigned URL of the store, for stores
                        that are reachable by clients (or behind a CDN)

A port of 0 takes a free port. Once both listeners are up, the host prints
one line each: "upload http://HOST:PORT", "pictures https://HOST:PORT" and
"ca FILE" (the PEM file that clients should trust). SIGINT or SIGTERM stops it.
GET /healthz on either listener answers 200 while the store works, 503 if not.
)";
}

}  // namespace velmora::host
