#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora {

// The most bytes a regular expression of a custom uploader is run over.
// std::regex backtracks, recursing once per character it walks, so the
// text is bounded; a reply that needs a longer search is better read with
// {json:} or {xml:}.
inline constexpr std::size_t kMaxRegexInputBytes = 16 * 1024;

// Whether `pattern` is a regular expression (ECMAScript, with .NET's named
// groups (?<name>...) and (?'name'...)) that may be run on a reply: it must
// compile and have no nested quantifier ((a+)+, (a*)*: exponential
// backtracking) and no back-reference. `group`, when not empty, must be a
// group of it, by number or by name. Returns the words of the first problem.
std::optional<std::string> RegexProblem(std::string_view pattern, std::string_view group = {});

// The text of `group` (number or name; empty: the whole match) in the first
// match of `pattern` in `input`; empty when there is no match or the group
// took no part. An error's words when the pattern is refused (RegexProblem)
// or `input` is longer than kMaxRegexInputBytes.
std::variant<std::string, std::string> RegexGroup(std::string_view input, std::string_view pattern,
                                                  std::string_view group);

}  // namespace velmora
