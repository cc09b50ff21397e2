#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora {

// What the functions of a custom uploader's expressions read: the reply
// (for URL, ThumbnailURL, DeletionURL, ErrorMessage) and the picture's name.
// In the request's own fields (RequestURL, Parameters, Headers, Arguments)
// there is no reply yet, and the functions that read one are refused.
struct SxcuContext {
  std::string_view response;     // the reply body
  std::string_view headerBlock;  // the reply's status line and header lines, CR LF
  std::string_view responseUrl;  // the URL the reply came from
  std::string_view fileName;     // the picture's name, for {filename}
  bool hasReply = false;
  // Picks one of `count` choices for {random:...}; empty: a random device.
  std::function<std::size_t(std::size_t count)> pick = {};
};

// Where an expression stands: its value is URL-encoded where ShareX does so
// ({filename} inside the request URL and parameters), and reply functions
// are allowed only where a reply exists.
enum class SxcuPlace { RequestUrl, Request, Reply };

// The words of an expression that cannot be evaluated.
struct SxcuSyntaxError {
  std::string why;
};

// Checks an expression's syntax and functions without evaluating it: an
// unknown or unsupported function, a reply function outside the reply
// fields, wrong parameter counts, an unclosed call or a bad regular
// expression. Returns the words of the first problem, or nothing.
std::optional<std::string> SxcuSyntaxProblem(std::string_view expression, SxcuPlace place);

// Evaluates an expression. Function names are matched in any letter case;
// `\` before {, }, | or \ takes that character as it is (before any other
// it is itself, as regular expressions want it); calls nest.
std::variant<std::string, SxcuSyntaxError> EvaluateSxcu(std::string_view expression,
                                                        const SxcuContext& context,
                                                        SxcuPlace place = SxcuPlace::Reply);

// Migrates a field of a file older than ShareX 14 ($json:x$ -> {json:x}),
// or says why it cannot be ($regex:n|g$ names a RegexList pattern).
std::variant<std::string, SxcuSyntaxError> MigrateOldSxcuSyntax(std::string_view text);

}  // namespace velmora
