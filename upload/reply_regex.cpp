#include "upload/reply_regex.h"

#include <charconv>
#include <map>
#include <regex>
#include <vector>

namespace velmora {

namespace {

// The most a pattern may be: std::regex builds its automaton recursively.
constexpr std::size_t kMaxPatternBytes = 1024;

struct Translated {
  std::string pattern;                       // what std::regex reads
  std::map<std::string, std::size_t> named;  // group name to number
  std::size_t groups = 0;
  std::string problem;
};

// Whether a repetition (*, + or {n,m}) follows at `at`; a lone ? only makes
// its atom optional, which cannot multiply the ways to match.
bool IsQuantifierAt(std::string_view pattern, std::size_t at) {
  if (at >= pattern.size()) return false;
  const char c = pattern[at];
  return c == '*' || c == '+' || c == '{';
}

// Rewrites .NET's named groups into plain ones, counts the groups, and
// looks for what makes a backtracking matcher slow beyond any bound.
Translated Translate(std::string_view pattern) {
  Translated out;
  if (pattern.size() > kMaxPatternBytes) {
    out.problem =
        "the regular expression is longer than " + std::to_string(kMaxPatternBytes) + " characters";
    return out;
  }
  // For each open group: whether a quantifier stands inside it.
  std::vector<bool> quantified;
  bool inClass = false;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '\\') {
      if (at + 1 < pattern.size()) {
        const char next = pattern[at + 1];
        if (!inClass && ((next >= '1' && next <= '9') || next == 'k')) {
          out.problem = "back-references are not supported in a regular expression";
          return out;
        }
        out.pattern += c;
        out.pattern += next;
        ++at;
        if (!inClass && !quantified.empty() && IsQuantifierAt(pattern, at + 1))
          quantified.back() = true;
      } else {
        out.pattern += c;
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      out.pattern += c;
      if (!inClass && !quantified.empty() && IsQuantifierAt(pattern, at + 1))
        quantified.back() = true;
      continue;
    }
    if (c == '[') {
      inClass = true;
      out.pattern += c;
      if (at + 1 < pattern.size() && pattern[at + 1] == ']') {  // "[]...]": ] first is literal
        out.pattern += ']';
        ++at;
      }
      continue;
    }
    if (c == '(') {
      const std::string_view rest = pattern.substr(at);
      const bool lookbehind = rest.starts_with("(?<=") || rest.starts_with("(?<!");
      if ((rest.starts_with("(?<") || rest.starts_with("(?'")) && !lookbehind) {
        const char close = rest[2] == '<' ? '>' : '\'';
        const std::size_t end = rest.find(close, 3);
        if (end == std::string_view::npos || end == 3) {
          out.problem = "an unclosed group name in the regular expression";
          return out;
        }
        out.named[std::string(rest.substr(3, end - 3))] = ++out.groups;
        out.pattern += '(';
        at += end;
      } else if (lookbehind) {
        out.problem = "look-behind is not supported in a regular expression";
        return out;
      } else {
        if (!rest.starts_with("(?")) ++out.groups;
        out.pattern += c;
      }
      quantified.push_back(false);
      continue;
    }
    if (c == ')') {
      out.pattern += c;
      if (quantified.empty()) continue;  // std::regex says what is wrong
      const bool inner = quantified.back();
      quantified.pop_back();
      if (IsQuantifierAt(pattern, at + 1)) {
        if (inner) {
          out.problem = "a repeated group that repeats inside, such as (a+)+, can take for ever";
          return out;
        }
        if (!quantified.empty()) quantified.back() = true;
      } else if (inner && !quantified.empty()) {
        quantified.back() = true;
      }
      continue;
    }
    out.pattern += c;
    if (!quantified.empty() && c != '*' && c != '+' && c != '?' && c != '{' &&
        IsQuantifierAt(pattern, at + 1))
      quantified.back() = true;
  }
  return out;
}

struct Compiled {
  std::regex regex;
  std::size_t group = 0;
  std::string problem;
};

Compiled Compile(std::string_view pattern, std::string_view group) {
  Compiled compiled;
  Translated translated = Translate(pattern);
  if (!translated.problem.empty()) {
    compiled.problem = std::move(translated.problem);
    return compiled;
  }
  try {
    compiled.regex = std::regex(translated.pattern, std::regex::ECMAScript);
  } catch (const std::exception& error) {
    compiled.problem = "not a regular expression: " + std::string(pattern);
    return compiled;
  }
  if (group.empty()) return compiled;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), number);
  if (error == std::errc() && end == group.data() + group.size()) {
    if (number > translated.groups) {
      compiled.problem = "the regular expression has no group " + std::string(group);
      return compiled;
    }
    compiled.group = number;
    return compiled;
  }
  const auto named = translated.named.find(std::string(group));
  if (named == translated.named.end()) {
    compiled.problem = "the regular expression has no group named " + std::string(group);
    return compiled;
  }
  compiled.group = named->second;
  return compiled;
}

}  // namespace

std::optional<std::string> RegexProblem(std::string_view pattern, std::string_view group) {
  Compiled compiled = Compile(pattern, group);
  if (!compiled.problem.empty()) return compiled.problem;
  return std::nullopt;
}

std::variant<std::string, std::string> RegexGroup(std::string_view input, std::string_view pattern,
                                                  std::string_view group) {
  Compiled compiled = Compile(pattern, group);
  if (!compiled.problem.empty())
    return std::variant<std::string, std::string>(std::in_place_index<1>, compiled.problem);
  if (input.size() > kMaxRegexInputBytes) {
    return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                  "the text is longer than the " +
                                                      std::to_string(kMaxRegexInputBytes) +
                                                      " bytes a regular expression is run over");
  }
  try {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(input.begin(), input.end(), match, compiled.regex))
      return std::variant<std::string, std::string>(std::in_place_index<0>);
    if (compiled.group >= match.size() || !match[compiled.group].matched)
      return std::variant<std::string, std::string>(std::in_place_index<0>);
    return std::variant<std::string, std::string>(std::in_place_index<0>,
                                                  match[compiled.group].str());
  } catch (const std::exception&) {
    // libstdc++ gives up on some searches (error_complexity, error_stack).
    return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                  "the regular expression could not be run");
  }
}

}  // namespace velmora
