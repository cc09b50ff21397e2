#include "upload/reply_json_path.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

namespace velmora {

namespace {

using Step = std::variant<std::string, std::size_t>;  // a member name or an array index

// Paths longer than this are no real reply's: a bound keeps a hostile
// file from making the walk long.
constexpr std::size_t kMaxSteps = 64;

struct ParsedPath {
  std::vector<Step> steps;
  std::string problem;
};

bool IsNameChar(char c) { return c != '.' && c != '[' && c != ']' && c != '\'' && c != '"'; }

ParsedPath ParsePath(std::string_view path) {
  ParsedPath parsed;
  std::size_t at = 0;
  if (path.starts_with("$")) {
    at = 1;
    if (at < path.size() && path[at] == '.') ++at;
  }
  bool afterDot = true;  // a bare name may stand here
  while (at < path.size()) {
    if (parsed.steps.size() == kMaxSteps) {
      parsed.problem = "the JSON path has more than " + std::to_string(kMaxSteps) + " steps";
      return parsed;
    }
    const char c = path[at];
    if (c == '[') {
      ++at;
      if (at < path.size() && (path[at] == '\'' || path[at] == '"')) {
        const char quote = path[at++];
        std::string name;
        while (at < path.size() && path[at] != quote) {
          if (path[at] == '\\' && at + 1 < path.size()) ++at;
          name += path[at++];
        }
        if (at + 1 >= path.size() || path[at + 1] != ']') {
          parsed.problem = "an unclosed ['name'] in the JSON path";
          return parsed;
        }
        at += 2;
        parsed.steps.emplace_back(std::move(name));
      } else {
        const std::size_t close = path.find(']', at);
        if (close == std::string_view::npos) {
          parsed.problem = "an unclosed [index] in the JSON path";
          return parsed;
        }
        const std::string_view digits = path.substr(at, close - at);
        std::size_t index = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
          parsed.problem = "[" + std::string(digits) + "] in the JSON path is no index";
          return parsed;
        }
        at = close + 1;
        parsed.steps.emplace_back(index);
      }
      afterDot = false;
    } else if (c == '.') {
      if (afterDot) {
        parsed.problem = "an empty name in the JSON path";
        return parsed;
      }
      ++at;
      afterDot = true;
      if (at == path.size()) {
        parsed.problem = "the JSON path ends in a dot";
        return parsed;
      }
    } else {
      if (!afterDot) {
        parsed.problem = "a name must follow a dot in the JSON path";
        return parsed;
      }
      std::string name;
      while (at < path.size() && IsNameChar(path[at])) name += path[at++];
      if (name.empty()) {
        parsed.problem = std::string("unexpected ") + c + " in the JSON path";
        return parsed;
      }
      parsed.steps.emplace_back(std::move(name));
      afterDot = false;
    }
  }
  return parsed;
}

}  // namespace

std::optional<std::string> JsonPathProblem(std::string_view path) {
  ParsedPath parsed = ParsePath(path);
  if (!parsed.problem.empty()) return parsed.problem;
  return std::nullopt;
}

std::optional<std::string> JsonPathValue(std::string_view json, std::string_view path) {
  const ParsedPath parsed = ParsePath(path);
  if (!parsed.problem.empty()) return std::nullopt;
  // No exceptions: a reply that is no JSON is an ordinary outcome.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  const nlohmann::json* at = &document;
  for (const Step& step : parsed.steps) {
    if (const auto* name = std::get_if<std::string>(&step)) {
      if (!at->is_object()) return std::nullopt;
      const auto found = at->find(*name);
      if (found == at->end()) return std::nullopt;
      at = &*found;
    } else {
      const std::size_t index = std::get<std::size_t>(step);
      if (!at->is_array() || index >= at->size()) return std::nullopt;
      at = &(*at)[index];
    }
  }
  if (at->is_string()) return at->get<std::string>();
  if (at->is_null()) return std::string();
  // Invalid UTF-8 in a member is replaced rather than thrown about.
  return at->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora
