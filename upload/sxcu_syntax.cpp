#include "upload/sxcu_syntax.h"

#include <memory>
#include <random>
#include <vector>

#include "http/url.h"
#include "upload/reply_header.h"
#include "upload/reply_json_path.h"
#include "upload/reply_regex.h"
#include "upload/reply_xml_path.h"

namespace velmora {

namespace {

// Calls nest no deeper than this: the parser and the evaluator recurse.
constexpr int kMaxDepth = 16;
// No value grows past this: {response} written a thousand times over must
// not take gigabytes.
constexpr std::size_t kMaxValueBytes = 1024 * 1024;

struct Call;

// A literal run of text or a call, in the order written.
struct Piece {
  std::string literal;
  std::unique_ptr<Call> call;
};
using Pieces = std::vector<Piece>;

struct Call {
  std::string name;  // lower case
  std::string written;
  std::vector<Pieces> params;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Pieces> ParseAll() {
    Pieces pieces = Sequence(0, false);
    if (!problem_.empty()) return std::nullopt;
    return pieces;
  }
  const std::string& problem() const { return problem_; }

 private:
  void AddLiteral(Pieces& pieces, char c) {
    if (pieces.empty() || pieces.back().call) pieces.emplace_back();
    pieces.back().literal += c;
  }

  // Reads up to the end or, inside a call, up to its next | or }.
  Pieces Sequence(int depth, bool insideCall) {
    Pieces pieces;
    while (at_ < text_.size() && problem_.empty()) {
      const char c = text_[at_];
      if (c == '\\') {
        // \ takes the syntax's own characters literally. Before any other
        // character it stands for itself, so that a regular expression's
        // \d or \. reads as written ("\\d" gives the same).
        const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
        if (next == '{' || next == '}' || next == '|' || next == '\\') {
          AddLiteral(pieces, next);
          at_ += 2;
        } else {
          AddLiteral(pieces, c);
          ++at_;
        }
      } else if (c == '{') {
        ++at_;
        std::unique_ptr<Call> call = ParseCall(depth + 1);
        if (!call) break;
        pieces.emplace_back();
        pieces.back().call = std::move(call);
      } else if (insideCall && (c == '|' || c == '}')) {
        break;
      } else {
        AddLiteral(pieces, c);
        ++at_;
      }
    }
    return pieces;
  }

  std::unique_ptr<Call> ParseCall(int depth) {
    if (depth > kMaxDepth) {
      problem_ = "calls nest deeper than " + std::to_string(kMaxDepth);
      return nullptr;
    }
    auto call = std::make_unique<Call>();
    while (at_ < text_.size() && text_[at_] != ':' && text_[at_] != '}') {
      if (text_[at_] == '{' || text_[at_] == '|' || text_[at_] == '\\') {
        problem_ = std::string("unexpected ") + text_[at_] + " in the name of a call";
        return nullptr;
      }
      call->written += text_[at_++];
    }
    if (at_ == text_.size()) {
      problem_ = "{" + call->written + " has no closing }";
      return nullptr;
    }
    call->name = LowerCase(call->written);
    if (text_[at_] == ':') {
      ++at_;
      for (;;) {
        call->params.push_back(Sequence(depth, true));
        if (!problem_.empty()) return nullptr;
        if (at_ == text_.size()) {
          problem_ = "{" + call->written + ":... has no closing }";
          return nullptr;
        }
        if (text_[at_++] == '}') break;  // else a |: another parameter
      }
    } else {
      ++at_;
    }
    return call;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string problem_;
};

std::optional<std::string> LiteralOf(const Pieces& pieces) {
  std::string text;
  for (const Piece& piece : pieces) {
    if (piece.call) return std::nullopt;
    text += piece.literal;
  }
  return text;
}

bool ReadsReply(const Call& call) {
  const std::string& n = call.name;
  return n == "response" || n == "responseurl" || n == "header" ||
         ((n == "json" || n == "xml") && call.params.size() == 1) ||
         (n == "regex" && call.params.size() < 3);
}

struct Arity {
  std::size_t least;
  std::size_t most;
};

std::optional<Arity> ArityOf(const std::string& name) {
  if (name == "response" || name == "responseurl" || name == "filename") return Arity{0, 0};
  if (name == "header" || name == "base64") return Arity{1, 1};
  if (name == "json" || name == "xml") return Arity{1, 2};
  if (name == "regex") return Arity{1, 3};
  if (name == "random") return Arity{2, SIZE_MAX};
  return std::nullopt;
}

std::optional<std::string> CallProblem(const Call& call, SxcuPlace place) {
  const std::string shown = "{" + call.written + "}";
  if (call.name == "input") {
    return shown + " is the text or URL of text and URL uploaders; a picture has none";
  }
  if (call.name == "select" || call.name == "inputbox" || call.name == "prompt" ||
      call.name == "outputbox") {
    return shown + " asks the user during the upload, which this program does not do";
  }
  const std::optional<Arity> arity = ArityOf(call.name);
  if (!arity) return "unknown function " + shown;
  if (call.params.size() < arity->least || call.params.size() > arity->most) {
    if (arity->most == 0) return shown + " takes no parameters";
    if (call.name == "random") return shown + " needs at least two choices";
    return shown + " takes " + std::to_string(arity->least) +
           (arity->least == arity->most ? "" : " to " + std::to_string(arity->most)) +
           " parameters";
  }
  if (place != SxcuPlace::Reply && ReadsReply(call)) {
    return shown +
           " reads the reply, which only URL, ThumbnailURL, DeletionURL and ErrorMessage "
           "have";
  }
  // What can be told before any reply: literal paths and patterns.
  const std::vector<Pieces>& p = call.params;
  if (call.name == "json" || call.name == "xml") {
    if (const auto path = LiteralOf(p.back())) {
      auto problem = call.name == "json" ? JsonPathProblem(*path) : XmlPathProblem(*path);
      if (problem) return problem;
    }
  }
  if (call.name == "regex") {
    const Pieces& pattern = p.size() == 3 ? p[1] : p[0];
    const auto literalPattern = LiteralOf(pattern);
    const auto literalGroup = p.size() >= 2 ? LiteralOf(p.back()) : std::optional<std::string>("");
    if (literalPattern && literalGroup) {
      if (auto problem = RegexProblem(*literalPattern, *literalGroup)) return problem;
    }
  }
  return std::nullopt;
}

std::optional<std::string> PiecesProblem(const Pieces& pieces, SxcuPlace place) {
  for (const Piece& piece : pieces) {
    if (!piece.call) continue;
    if (auto problem = CallProblem(*piece.call, place)) return problem;
    for (const Pieces& param : piece.call->params) {
      if (auto problem = PiecesProblem(param, place)) return problem;
    }
  }
  return std::nullopt;
}

std::string Base64(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class Evaluator {
 public:
  Evaluator(const SxcuContext& context, SxcuPlace place) : context_(context), place_(place) {}

  bool Append(std::string& out, std::string_view more) {
    if (out.size() + more.size() > kMaxValueBytes) {
      error_ = "the value grows past " + std::to_string(kMaxValueBytes) + " bytes";
      return false;
    }
    out += more;
    return true;
  }

  std::optional<std::string> Evaluate(const Pieces& pieces) {
    std::string out;
    for (const Piece& piece : pieces) {
      if (!piece.call) {
        if (!Append(out, piece.literal)) return std::nullopt;
        continue;
      }
      std::optional<std::string> value = Apply(*piece.call);
      if (!value || !Append(out, *value)) return std::nullopt;
    }
    return out;
  }

  const std::string& error() const { return error_; }

 private:
  std::optional<std::string> Apply(const Call& call) {
    if (auto problem = CallProblem(call, place_)) {
      error_ = *problem;
      return std::nullopt;
    }
    const std::string& n = call.name;
    if (n == "random") {
      const std::size_t count = call.params.size();
      std::size_t chosen = 0;
      if (context_.pick) {
        chosen = context_.pick(count) % count;
      } else {
        std::random_device device;
        chosen = std::uniform_int_distribution<std::size_t>(0, count - 1)(device);
      }
      return Evaluate(call.params[chosen]);
    }
    std::vector<std::string> params;
    for (const Pieces& param : call.params) {
      std::optional<std::string> value = Evaluate(param);
      if (!value) return std::nullopt;
      params.push_back(std::move(*value));
    }
    if (n == "response") return std::string(context_.response);
    if (n == "responseurl") return std::string(context_.responseUrl);
    if (n == "filename") {
      return place_ == SxcuPlace::RequestUrl ? PercentEncoded(context_.fileName)
                                             : std::string(context_.fileName);
    }
    if (n == "header") return ReplyHeaderValue(context_.headerBlock, params[0]);
    if (n == "base64") return Base64(params[0]);
    if (n == "json" || n == "xml") {
      const std::string_view input =
          params.size() == 2 ? std::string_view(params[0]) : context_.response;
      const std::string& path = params.back();
      auto problem = n == "json" ? JsonPathProblem(path) : XmlPathProblem(path);
      if (problem) {
        error_ = *problem;
        return std::nullopt;
      }
      // A path that leads nowhere gives nothing, as in ShareX.
      return (n == "json" ? JsonPathValue(input, path) : XmlPathValue(input, path))
          .value_or(std::string());
    }
    // regex
    const std::string_view input =
        params.size() == 3 ? std::string_view(params[0]) : context_.response;
    const std::string& pattern = params.size() == 3 ? params[1] : params[0];
    const std::string_view group = params.size() >= 2 ? std::string_view(params.back()) : "";
    RegexFound found = RegexGroup(input, pattern, group);
    if (!found.error.empty()) {
      error_ = std::move(found.error);
      return std::nullopt;
    }
    return std::move(found.text);
  }

  const SxcuContext& context_;
  SxcuPlace place_;
  std::string error_;
};

}  // namespace

std::optional<std::string> SxcuSyntaxProblem(std::string_view expression, SxcuPlace place) {
  Parser parser(expression);
  const std::optional<Pieces> pieces = parser.ParseAll();
  if (!pieces) return parser.problem();
  return PiecesProblem(*pieces, place);
}

std::variant<std::string, SxcuSyntaxError> EvaluateSxcu(std::string_view expression,
                                                        const SxcuContext& context,
                                                        SxcuPlace place) {
  Parser parser(expression);
  const std::optional<Pieces> pieces = parser.ParseAll();
  if (!pieces) return SxcuSyntaxError{parser.problem()};
  Evaluator evaluator(context, place);
  std::optional<std::string> value = evaluator.Evaluate(*pieces);
  if (!value) return SxcuSyntaxError{evaluator.error()};
  return std::move(*value);
}

std::variant<std::string, SxcuSyntaxError> MigrateOldSxcuSyntax(std::string_view text) {
  // Text without a $ reads the same in both syntaxes; leaving it alone keeps
  // {calls} that files of that age already used.
  if (text.find('$') == std::string_view::npos) return std::string(text);
  std::string out;
  bool inside = false;
  std::size_t callStart = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\' && at + 1 < text.size() && text[at + 1] == '$') {
      out += '$';
      ++at;
    } else if (c == '$') {
      if (!inside) {
        out += '{';
        callStart = at + 1;
      } else {
        const std::string name = LowerCase(text.substr(callStart, at - callStart));
        if (name.starts_with("regex:") || name == "regex") {
          return SxcuSyntaxError{
              "$regex:...$ refers to the file's RegexList, which has no current form; "
              "write it as {regex:pattern|group}"};
        }
        out += '}';
      }
      inside = !inside;
    } else if (!inside && (c == '{' || c == '}' || c == '\\' || c == '|')) {
      // Plain text in the old syntax; in the new one these are syntax.
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  if (inside) return SxcuSyntaxError{"a $ opens a call that no $ closes"};
  return out;
}

}  // namespace velmora
