#include "upload/sxcu_file.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "upload/sxcu_syntax.h"

namespace velmora {

namespace {

using Json = nlohmann::ordered_json;

// The version written for a file whose old $...$ syntax was migrated, so
// that reading it back does not migrate it again.
constexpr const char* kCurrentSyntaxVersion = "14.0.0";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Compares dotted versions part by part, numbers as numbers; a part that is
// no number counts as 0.
int CompareVersions(std::string_view a, std::string_view b) {
  for (;;) {
    if (a.empty() && b.empty()) return 0;
    const auto take = [](std::string_view& text) {
      const std::size_t dot = text.find('.');
      const std::string_view part = text.substr(0, dot);
      text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
      long value = 0;
      std::from_chars(part.data(), part.data() + part.size(), value);
      return value;
    };
    const long left = take(a);
    const long right = take(b);
    if (left != right) return left < right ? -1 : 1;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query's name or value as it means: %XX decoded, + a space.
std::string QueryDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where the query of a request URL starts: the first ? outside any call
// and not escaped.
std::size_t QueryStart(std::string_view url) {
  int depth = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '\\') {
      ++i;
    } else if (url[i] == '{') {
      ++depth;
    } else if (url[i] == '}' && depth > 0) {
      --depth;
    } else if (url[i] == '?' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

void SetPair(SxcuPairs& pairs, std::string name, std::string value) {
  for (auto& pair : pairs) {
    if (pair.first == name) {
      pair.second = std::move(value);
      return;
    }
  }
  pairs.emplace_back(std::move(name), std::move(value));
}

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(const Json& root) : root_(root) {}

  std::optional<SxcuProblem> problem;

  // The member named `key` in any letter case, as ShareX reads them.
  const Json* Member(std::string_view key) const {
    for (auto it = root_.begin(); it != root_.end(); ++it) {
      if (SameLetters(it.key(), key)) return &it.value();
    }
    return nullptr;
  }

  std::optional<std::string> Text(std::string_view key) {
    const Json* member = Member(key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    if (!member->is_string()) {
      Fail(std::string(key), "is not a text");
      return std::nullopt;
    }
    std::string text = member->get<std::string>();
    if (text.find('\0') != std::string::npos) {
      Fail(std::string(key), "holds a zero character");
      return std::nullopt;
    }
    return text;
  }

  SxcuPairs Pairs(std::string_view key) {
    SxcuPairs pairs;
    const Json* member = Member(key);
    if (member == nullptr || member->is_null()) return pairs;
    if (!member->is_object()) {
      Fail(std::string(key), "is not an object of names and values");
      return pairs;
    }
    for (auto it = member->begin(); it != member->end(); ++it) {
      const std::string field = std::string(key) + "." + it.key();
      std::string value;
      if (it->is_string()) {
        value = it->get<std::string>();
      } else if (it->is_number() || it->is_boolean()) {
        value = it->dump();
      } else if (!it->is_null()) {
        Fail(field, "is not a text");
        return pairs;
      }
      if (HasLineBreakOrZero(it.key()) || HasLineBreakOrZero(value)) {
        Fail(field, "holds a line break or a zero character");
        return pairs;
      }
      SetPair(pairs, it.key(), std::move(value));
    }
    return pairs;
  }

  void Fail(std::string field, std::string why) {
    if (!problem) problem = SxcuProblem{std::move(field), std::move(why)};
  }

 private:
  const Json& root_;
};

bool IsKnownDestination(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kKnown = {
      "None", "ImageUploader", "TextUploader", "FileUploader", "URLShortener", "URLSharingService"};
  for (const auto known : kKnown) {
    if (SameLetters(known, name)) return true;
  }
  return false;
}

std::optional<std::string> DestinationProblem(std::string_view types) {
  bool any = false;
  bool carriesFiles = false;
  std::size_t start = 0;
  while (start <= types.size()) {
    std::size_t comma = types.find(',', start);
    if (comma == std::string_view::npos) comma = types.size();
    const std::string_view type = Trimmed(types.substr(start, comma - start));
    start = comma + 1;
    if (type.empty()) continue;
    if (!IsKnownDestination(type)) return "\"" + std::string(type) + "\" is no destination type";
    if (SameLetters(type, "None")) continue;
    any = true;
    carriesFiles |= SameLetters(type, "ImageUploader") || SameLetters(type, "FileUploader");
  }
  if (any && !carriesFiles) return "names no image or file uploader";
  return std::nullopt;
}

std::string HostOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.starts_with("[")) rest = rest.substr(0, rest.find(':'));
  return std::string(rest);
}

bool StartsWithLetters(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameLetters(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::variant<CustomUploader, SxcuProblem> ReadSxcu(std::string_view json) {
  if (json.size() > kMaxSxcuBytes) {
    return SxcuProblem{"",
                       "the file is larger than " + std::to_string(kMaxSxcuBytes / 1024) + " KiB"};
  }
  if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return SxcuProblem{"", "the file is not a JSON object"};
  }
  Reader reader(root);
  CustomUploader uploader;

  const std::optional<std::string> version = reader.Text("Version");
  if (reader.Member("RequestType") != nullptr ||
      (version && CompareVersions(*version, "12.3.1") <= 0)) {
    return SxcuProblem{"Version", "files of ShareX 12.3.1 and older are not read"};
  }
  // ShareX 13.7.1 and older wrote $json:x$ where the current syntax has
  // {json:x}.
  const bool oldSyntax = version && CompareVersions(*version, "13.7.1") <= 0;
  uploader.version = !version    ? std::string(kCurrentSyntaxVersion)
                     : oldSyntax ? std::string(kCurrentSyntaxVersion)
                                 : *version;
  const auto migrated = [&](const std::string& field, std::string text) -> std::string {
    if (!oldSyntax) return text;
    auto result = MigrateOldSxcuSyntax(text);
    if (auto* error = std::get_if<SxcuSyntaxError>(&result)) {
      reader.Fail(field, error->why);
      return text;
    }
    return std::get<std::string>(std::move(result));
  };

  uploader.destinationType = reader.Text("DestinationType").value_or("");
  if (auto problem = DestinationProblem(uploader.destinationType)) {
    reader.Fail("DestinationType", *problem);
  }

  std::string method = reader.Text("RequestMethod").value_or("POST");
  for (char& c : method) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (method == "GET" || method == "DELETE") {
    reader.Fail("RequestMethod", method + " sends no picture; use POST, PUT or PATCH");
  } else if (method != "POST" && method != "PUT" && method != "PATCH") {
    reader.Fail("RequestMethod", "\"" + method + "\" is not POST, PUT or PATCH");
  }
  uploader.requestMethod = method;

  std::string requestUrl = migrated("RequestURL", reader.Text("RequestURL").value_or(""));
  requestUrl = std::string(Trimmed(requestUrl));
  if (const std::size_t fragment = requestUrl.find('#');
      fragment != std::string::npos && requestUrl.find('{') == std::string::npos) {
    requestUrl.resize(fragment);  // a fragment never goes to the host
  }
  SxcuPairs query;
  if (const std::size_t start = QueryStart(requestUrl); start != std::string::npos) {
    const std::string_view text = std::string_view(requestUrl).substr(start + 1);
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t amp = text.find('&', from);
      if (amp == std::string_view::npos) amp = text.size();
      const std::string_view pair = text.substr(from, amp - from);
      from = amp + 1;
      if (pair.empty()) continue;
      const std::size_t equals = pair.find('=');
      SetPair(
          query, QueryDecoded(pair.substr(0, equals)),
          equals == std::string_view::npos ? std::string() : QueryDecoded(pair.substr(equals + 1)));
    }
    requestUrl.resize(start);
  }
  if (requestUrl.empty()) {
    reader.Fail("RequestURL", "is missing");
  } else if (!StartsWithLetters(requestUrl, "http://") &&
             !StartsWithLetters(requestUrl, "https://")) {
    reader.Fail("RequestURL", "is not an http:// or https:// URL");
  } else if (HostOf(requestUrl).empty()) {
    reader.Fail("RequestURL", "names no host");
  } else if (requestUrl.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos) {
    reader.Fail("RequestURL", "holds spaces or line breaks");
  } else if (auto problem = SxcuSyntaxProblem(requestUrl, SxcuPlace::RequestUrl)) {
    reader.Fail("RequestURL", *problem);
  }
  uploader.requestUrl = requestUrl;

  uploader.parameters = std::move(query);
  for (auto& [name, value] : reader.Pairs("Parameters")) {
    SetPair(uploader.parameters, name, std::move(value));
  }
  for (auto& [name, value] : uploader.parameters) {
    value = migrated("Parameters." + name, value);
    if (auto problem = SxcuSyntaxProblem(value, SxcuPlace::RequestUrl)) {
      reader.Fail("Parameters." + name, *problem);
    }
  }

  uploader.headers = reader.Pairs("Headers");
  for (auto& [name, value] : uploader.headers) {
    if (!IsHeaderName(name)) reader.Fail("Headers." + name, "is no header name");
    value = migrated("Headers." + name, value);
    if (auto problem = SxcuSyntaxProblem(value, SxcuPlace::Request)) {
      reader.Fail("Headers." + name, *problem);
    }
  }

  const std::optional<std::string> body = reader.Text("Body");
  uploader.fileFormName = reader.Text("FileFormName").value_or("");
  if (!body) {
    // Before the Body field, a file form name meant a form.
    if (uploader.fileFormName.empty()) reader.Fail("Body", "is missing");
    uploader.body = SxcuBody::MultipartFormData;
  } else if (SameLetters(*body, "MultipartFormData")) {
    uploader.body = SxcuBody::MultipartFormData;
  } else if (SameLetters(*body, "Binary")) {
    uploader.body = SxcuBody::Binary;
  } else {
    reader.Fail("Body",
                "\"" + *body + "\" cannot carry a picture; only MultipartFormData and Binary can");
  }
  if (uploader.body == SxcuBody::MultipartFormData) {
    if (uploader.fileFormName.empty()) {
      reader.Fail("FileFormName", "is missing: a form needs the name of its file field");
    } else if (HasLineBreakOrZero(uploader.fileFormName)) {
      reader.Fail("FileFormName", "holds a line break");
    }
  }
  uploader.arguments = reader.Pairs("Arguments");
  for (auto& [name, value] : uploader.arguments) {
    value = migrated("Arguments." + name, value);
    if (auto problem = SxcuSyntaxProblem(value, SxcuPlace::Request)) {
      reader.Fail("Arguments." + name, *problem);
    }
  }

  const auto replyField = [&](const char* field, std::string& into) {
    into = migrated(field, reader.Text(field).value_or(""));
    if (auto problem = SxcuSyntaxProblem(into, SxcuPlace::Reply)) reader.Fail(field, *problem);
  };
  replyField("URL", uploader.url);
  replyField("ThumbnailURL", uploader.thumbnailUrl);
  replyField("DeletionURL", uploader.deletionUrl);
  replyField("ErrorMessage", uploader.errorMessage);

  uploader.name = std::string(Trimmed(reader.Text("Name").value_or("")));
  if (uploader.name.empty() && !reader.problem) uploader.name = HostOf(uploader.requestUrl);

  if (reader.problem) return *reader.problem;
  return uploader;
}

std::string WriteSxcu(const CustomUploader& uploader) {
  Json file;
  file["Version"] = uploader.version.empty() ? kCurrentSyntaxVersion : uploader.version;
  file["Name"] = uploader.name;
  if (!uploader.destinationType.empty()) file["DestinationType"] = uploader.destinationType;
  file["RequestMethod"] = uploader.requestMethod;
  file["RequestURL"] = uploader.requestUrl;
  const auto pairs = [&file](const char* key, const SxcuPairs& values) {
    if (values.empty()) return;
    Json object = Json::object();
    for (const auto& [name, value] : values) object[name] = value;
    file[key] = std::move(object);
  };
  pairs("Parameters", uploader.parameters);
  pairs("Headers", uploader.headers);
  file["Body"] = uploader.body == SxcuBody::Binary ? "Binary" : "MultipartFormData";
  pairs("Arguments", uploader.arguments);
  if (!uploader.fileFormName.empty()) file["FileFormName"] = uploader.fileFormName;
  const auto text = [&file](const char* key, const std::string& value) {
    if (!value.empty()) file[key] = value;
  };
  text("URL", uploader.url);
  text("ThumbnailURL", uploader.thumbnailUrl);
  text("DeletionURL", uploader.deletionUrl);
  text("ErrorMessage", uploader.errorMessage);
  return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace velmora
