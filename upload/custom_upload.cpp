#include "upload/custom_upload.h"

#include <algorithm>
#include <random>

#include "http/url.h"
#include "upload/sxcu_syntax.h"

namespace velmora {

namespace {

// The longest link taken from a reply: more is no link a person uses, and
// it would flood the list, the terminal and the history.
constexpr std::size_t kMaxLinkBytes = 8192;
// The most of a host's error text kept as the cause.
constexpr std::size_t kMaxCauseBytes = 500;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithLetters(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameLetters(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimmedSpace(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// An absolute http(s) URL with a host and without spaces or control
// characters: what may stand in the list and go to the clipboard.
bool IsUsableLink(std::string_view link) {
  if (link.size() > kMaxLinkBytes) return false;
  std::string_view rest;
  if (StartsWithLetters(link, "http://")) {
    rest = link.substr(7);
  } else if (StartsWithLetters(link, "https://")) {
    rest = link.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
    return false;
  return std::none_of(link.begin(), link.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
  });
}

// A host's words as a cause on one line: control characters become spaces
// and the length is bounded.
std::string OneLine(std::string_view text) {
  std::string line(TrimmedSpace(text).substr(0, kMaxCauseBytes));
  for (char& c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return line;
}

// A name or file name inside a quoted Content-Disposition parameter, as
// browsers write it: a quote or line break would end it early.
std::string QuotedFormText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::string PictureType(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1);
  struct Known {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Known kTypes[] = {
      {"png", "image/png"},    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"jpe", "image/jpeg"},   {"gif", "image/gif"},  {"bmp", "image/bmp"},
      {"webp", "image/webp"},  {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"ico", "image/x-icon"}, {"avif", "image/avif"}};
  for (const Known& known : kTypes) {
    if (SameLetters(extension, known.extension)) return std::string(known.type);
  }
  return "application/octet-stream";
}

// A boundary that does not occur in the picture.
std::string BoundaryFor(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  for (;;) {
    std::string boundary = "----------------velmora";
    for (int i = 0; i < 24; ++i) boundary += kHex[device() & 15];
    const auto found =
        std::search(bytes.begin(), bytes.end(), boundary.begin(), boundary.end(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (found == bytes.end()) return boundary;
  }
}

void AppendText(ByteSet& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// What the upload sends, made once for all its attempts.
struct Request {
  Text url;
  Text headers;
  ByteSet form;  // the multipart body; empty for a Binary one
  bool binary = false;
};

struct Built {
  Request request;
  std::string problem;  // "field: why" when a request field could not be evaluated
};

std::optional<std::string> Evaluated(const std::string& expression, const SxcuContext& context,
                                     SxcuPlace place, const std::string& field,
                                     std::string& problem) {
  auto value = EvaluateSxcu(expression, context, place);
  if (auto* error = std::get_if<SxcuSyntaxError>(&value)) {
    problem = field + ": " + error->why;
    return std::nullopt;
  }
  return std::get<std::string>(std::move(value));
}

bool IsOursToSet(std::string_view name, bool form) {
  // Lengths and framing are curl's; a form's type must carry our boundary.
  return SameLetters(name, "Content-Length") || SameLetters(name, "Transfer-Encoding") ||
         SameLetters(name, "Expect") || (form && SameLetters(name, "Content-Type"));
}

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

Built BuildRequest(const CustomUploader& uploader, const OutgoingPicture& picture) {
  Built built;
  std::string& problem = built.problem;
  SxcuContext context;
  context.fileName = picture.fileName.view();

  std::optional<std::string> url =
      Evaluated(uploader.requestUrl, context, SxcuPlace::RequestUrl, "RequestURL", problem);
  if (!url) return built;
  char joiner = url->find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, expression] : uploader.parameters) {
    const std::optional<std::string> value =
        Evaluated(expression, context, SxcuPlace::Request, "Parameters." + name, problem);
    if (!value) return built;
    *url += joiner + PercentEncoded(name) + "=" + PercentEncoded(*value);
    joiner = '&';
  }
  if (!IsUsableLink(*url) || url->find('\0') != std::string::npos) {
    problem = "RequestURL: not an http:// or https:// URL without spaces: " + OneLine(*url);
    return built;
  }
  built.request.url = Text(*url);

  const bool form = uploader.body == SxcuBody::MultipartFormData;
  std::string headers;
  const std::string boundary = form ? BoundaryFor(picture.bytes) : std::string();
  if (form) {
    headers = "Content-Type: multipart/form-data; boundary=" + boundary;
  } else {
    const bool typed =
        std::any_of(uploader.headers.begin(), uploader.headers.end(),
                    [](const auto& h) { return SameLetters(h.first, "Content-Type"); });
    if (!typed) headers = "Content-Type: " + PictureType(picture.fileName.view());
  }
  for (const auto& [name, expression] : uploader.headers) {
    if (IsOursToSet(name, form)) continue;
    const std::optional<std::string> value =
        Evaluated(expression, context, SxcuPlace::Request, "Headers." + name, problem);
    if (!value) return built;
    if (HasLineBreakOrZero(*value)) {
      problem = "Headers." + name + ": the value holds a line break";
      return built;
    }
    if (!headers.empty()) headers += "\r\n";
    headers += name + ": " + *value;
  }
  built.request.headers = Text(headers);

  if (!form) {
    built.request.binary = true;
    return built;
  }
  ByteSet& body = built.request.form;
  body.reserve(picture.bytes.size() + 1024);
  for (const auto& [name, expression] : uploader.arguments) {
    const std::optional<std::string> value =
        Evaluated(expression, context, SxcuPlace::Request, "Arguments." + name, problem);
    if (!value) return built;
    AppendText(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                         QuotedFormText(name) + "\"\r\n\r\n");
    AppendText(body, *value);
    AppendText(body, "\r\n");
  }
  AppendText(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                       QuotedFormText(uploader.fileFormName) + "\"; filename=\"" +
                       QuotedFormText(picture.fileName.view()) +
                       "\"\r\nContent-Type: " + PictureType(picture.fileName.view()) + "\r\n\r\n");
  body.insert(body.end(), picture.bytes.begin(), picture.bytes.end());
  AppendText(body, "\r\n--" + boundary + "--\r\n");
  return built;
}

// The host's own words for a failed upload, or its status.
std::string CauseOf(const CustomUploader& uploader, const SxcuContext& reply, long status) {
  if (!uploader.errorMessage.empty()) {
    auto message = EvaluateSxcu(uploader.errorMessage, reply);
    if (const auto* text = std::get_if<std::string>(&message)) {
      const std::string line = OneLine(*text);
      if (!line.empty()) return line;
    }
  }
  return "the host answered " + std::to_string(status);
}

UploadOutcome Judge(const CustomUploader& uploader, const Request& request,
                    const HttpExchange& exchange, const ByteSet& replyBytes,
                    const OutgoingPicture& picture) {
  UploadOutcome outcome;
  outcome.status = exchange.status;
  if (exchange.failure.code != 0) {
    outcome.failure = FailureOfTransport(exchange.failure);
    outcome.detail = exchange.failure.message;
    return outcome;
  }
  const std::string_view body(reinterpret_cast<const char*>(replyBytes.data()), replyBytes.size());
  SxcuContext reply;
  reply.response = body;
  reply.headerBlock = exchange.rawReplyHeaders.view();
  reply.responseUrl = request.url.view();
  reply.fileName = picture.fileName.view();
  reply.hasReply = true;
  if (exchange.status < 200 || exchange.status >= 300) {
    outcome.failure = exchange.status >= 300 && exchange.status < 400 ? UploadFailure::Redirected
                                                                      : UploadFailure::HttpStatus;
    outcome.detail = CauseOf(uploader, reply, exchange.status);
    return outcome;
  }
  std::string link;
  if (uploader.url.empty()) {
    link = std::string(TrimmedSpace(body));
  } else {
    auto value = EvaluateSxcu(uploader.url, reply);
    if (const auto* error = std::get_if<SxcuSyntaxError>(&value)) {
      outcome.failure = UploadFailure::NoIdentifier;
      outcome.detail = "URL: " + error->why;
      return outcome;
    }
    link = std::string(TrimmedSpace(std::get<std::string>(value)));
  }
  if (!IsUsableLink(link)) {
    outcome.failure = UploadFailure::NoIdentifier;
    // A host may answer 200 with an error object.
    const std::string cause = CauseOf(uploader, reply, exchange.status);
    outcome.detail =
        "the reply holds no link" +
        (uploader.errorMessage.empty() || cause.starts_with("the host answered ") ? std::string()
                                                                                  : ": " + cause);
    return outcome;
  }
  outcome.link = Text(link);
  if (!uploader.deletionUrl.empty()) {
    auto deletion = EvaluateSxcu(uploader.deletionUrl, reply);
    if (const auto* text = std::get_if<std::string>(&deletion)) {
      const std::string_view trimmed = TrimmedSpace(*text);
      if (IsUsableLink(trimmed)) outcome.deletion = Text(std::string(trimmed));
    }
  }
  return outcome;
}

}  // namespace

UploadOutcome UploadToCustom(const CustomUploader& uploader, const OutgoingPicture& picture,
                             const UploadLimits& limits, const SendProgress& progress,
                             const StillWanted& stillWanted, const RetryWait& wait) {
  UploadOutcome outcome;
  Built built;
  try {
    built = BuildRequest(uploader, picture);
  } catch (const std::bad_alloc&) {
    built.problem = "no memory for the request";
  }
  if (!built.problem.empty()) {
    outcome.failure = UploadFailure::Internal;
    outcome.detail = built.problem;
    outcome.destination = Text(uploader.name);
    return outcome;
  }
  const Request& request = built.request;
  const auto attempt = [&](HttpExchange& exchange) {
    exchange.headers = request.headers;
    exchange.noRedirect = true;  // a redirect would carry the picture where nobody chose
    exchange.replyLimit = limits.replyBytes;
    exchange.replyDeadlineSeconds = limits.replySeconds;
    exchange.stallSeconds = limits.stallSeconds;
    exchange.sendProgress = progress;
    exchange.stillWanted = stillWanted;
    exchange.authorityFile = uploader.caFile;
    if (uploader.requestMethod != "POST") exchange.verb = uploader.requestMethod;
    // Lent, not copied: the form or the picture outlives the request.
    exchange.postLent = request.binary ? picture.bytes : ByteView(request.form);
    const ByteSet reply = HttpRequest(request.url, 1, exchange);
    exchange.postLent = {};
    return Judge(uploader, request, exchange, reply, picture);
  };
  RetryLimits retry;
  retry.replySeconds = limits.replySeconds;
  retry.stillWanted = stillWanted;
  retry.wait = wait;
  outcome = WithRetryAfter(attempt, retry);
  outcome.destination = Text(uploader.name);
  return outcome;
}

}  // namespace velmora
