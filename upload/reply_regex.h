#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora {

// The most bytes a regular expression of a custom uploader is run over: the
// upload's reply cap by default.
inline constexpr std::size_t kMaxRegexInputBytes = 1024 * 1024;

// Whether `pattern` is a regular expression (PCRE2, which reads the .NET
// forms custom uploaders are written in: named groups (?<name>...) and
// (?'name'...), lazy quantifiers, look-around) and `group`, when not empty,
// one of its groups, by number or by name. Returns the words of the first
// problem, or nothing.
std::optional<std::string> RegexProblem(std::string_view pattern, std::string_view group = {});

// What a search gives: the group's text (empty when there is no match or
// the group took no part), or why there is none.
struct RegexFound {
  std::string text;
  std::string error;  // not empty: the pattern is refused, or the search gave up
};

// The text of `group` (number or name; empty: the whole match) in the first
// match of `pattern` in `input`. A search is bounded in steps and memory, so
// a pattern that backtracks without end ((a+)+b on a long run of a) gives
// up with an error instead of holding the upload.
RegexFound RegexGroup(std::string_view input, std::string_view pattern, std::string_view group);

}  // namespace velmora
