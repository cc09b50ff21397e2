#include "host/options.h"

#include <charconv>
#include <limits>
#include <optional>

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
    throw OptionError("--public-url takes an http:// or https:// URL without query, got '" +
                      text + "'");
  }
  std::string url = text;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace

std::string PublicBase(const HostOptions& options, int picturePort) {
  if (options.publicUrl) return *options.publicUrl;
  if (picturePort != 443) return "https://" + options.pictures.authority(picturePort);
  const std::string& host = options.pictures.host;
  return "https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
}

std::string Endpoint::authority() const { return authority(port); }

std::string Endpoint::authority(int actualPort) const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(actualPort);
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
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "-h" || name == "--help") {
      options.help = true;
      continue;
    }
    // Every other option takes a value, given as the next word or after "=".
    std::string key = name;
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      key = name.substr(0, equals);
      value = name.substr(equals + 1);
    }
    const bool known = key == "--upload" || key == "--pictures" || key == "--data" ||
                       key == "--max-size" || key == "--cert" || key == "--key" ||
                       key == "--token-file" || key == "--public-url" ||
                       key == "--max-per-address" || key == "--uploader-config";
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
    } else if (key == "--max-per-address") {
      if (!ParseNumber(*value, options.maxPerAddress) || options.maxPerAddress == 0) {
        throw OptionError("--max-per-address takes a positive number, got '" + *value + "'");
      }
    } else {
      if (*value != "sharex" && *value != "picgo") {
        throw OptionError("--uploader-config takes sharex or picgo, got '" + *value + "'");
      }
      options.uploaderConfig = *value;
    }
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
where ID is the SHA-256 of the bytes plus an extension. The reply is JSON with
"id", "size" and "url". Accepted: JPEG, PNG, GIF, BMP, WebP, ICO, CUR and PCX.

Options:
  --upload HOST:PORT    plain-HTTP upload listener (default 127.0.0.1:8765)
  --pictures HOST:PORT  HTTPS picture listener (default localhost:8766)
  --data DIR            data folder (default $XDG_DATA_HOME/velmora-host,
                        or ~/.local/share/velmora-host)
  --max-size BYTES      largest accepted picture (default 33554432, 32 MiB)
  --cert FILE --key FILE
                        serve pictures with this certificate chain and key
                        instead of the local authority made in the data folder
  --public-url URL      where pictures are seen from outside, e.g. behind a
                        TLS reverse proxy (default https:// and the picture
                        listener's address); links are URL/large/ID
  --token-file FILE     uploads must show one of the tokens in FILE (one a
                        line) as "Authorization: Bearer TOKEN" or ?token=TOKEN
  --max-per-address N   open connections allowed from one address on each
                        listener (default 32)
  --uploader-config sharex|picgo
                        print a custom-uploader configuration for ShareX or
                        PicGo's web-uploader, built from the other options,
                        and exit
  -h, --help            show this help

A port of 0 takes a free port. Once both listeners are up, the host prints
one line each: "upload http://HOST:PORT", "pictures https://HOST:PORT" and
"ca FILE" (the PEM file that clients should trust). SIGINT or SIGTERM stops it.
)";
}

}  // namespace velmora::host
