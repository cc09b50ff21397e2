#include "upload/reply_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <memory>

namespace velmora {

namespace {

constexpr std::size_t kMaxPatternBytes = 4096;
// Steps and memory of one search: far more than any reply of a real host
// needs, and a few tens of milliseconds at most.
constexpr std::uint32_t kMatchSteps = 2'000'000;
constexpr std::uint32_t kHeapKiB = 16 * 1024;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;

std::string ErrorWords(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

struct Compiled {
  Code code;
  std::uint32_t group = 0;
  std::string problem;
};

Compiled Compile(std::string_view pattern, std::string_view group) {
  Compiled compiled;
  if (pattern.size() > kMaxPatternBytes) {
    compiled.problem =
        "the regular expression is longer than " + std::to_string(kMaxPatternBytes) + " characters";
    return compiled;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UTF-8 where the reply is UTF-8; a reply with other bytes is still read.
  compiled.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                    PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
  if (!compiled.code) {
    compiled.problem = "not a regular expression (" + ErrorWords(error) + " at " +
                       std::to_string(offset) + "): " + std::string(pattern);
    return compiled;
  }
  if (group.empty()) return compiled;
  std::uint32_t count = 0;
  pcre2_pattern_info(compiled.code.get(), PCRE2_INFO_CAPTURECOUNT, &count);
  std::uint32_t number = 0;
  const auto [end, failed] = std::from_chars(group.data(), group.data() + group.size(), number);
  if (failed == std::errc() && end == group.data() + group.size()) {
    if (number > count) {
      compiled.problem = "the regular expression has no group " + std::string(group);
      return compiled;
    }
    compiled.group = number;
    return compiled;
  }
  const std::string name(group);
  const int named = pcre2_substring_number_from_name(compiled.code.get(),
                                                     reinterpret_cast<PCRE2_SPTR>(name.c_str()));
  if (named < 0) {
    compiled.problem = "the regular expression has no group named " + name;
    return compiled;
  }
  compiled.group = static_cast<std::uint32_t>(named);
  return compiled;
}

}  // namespace

std::optional<std::string> RegexProblem(std::string_view pattern, std::string_view group) {
  Compiled compiled = Compile(pattern, group);
  if (!compiled.problem.empty()) return compiled.problem;
  return std::nullopt;
}

RegexFound RegexGroup(std::string_view input, std::string_view pattern, std::string_view group) {
  Compiled compiled = Compile(pattern, group);
  if (!compiled.problem.empty()) return {{}, compiled.problem};
  if (input.size() > kMaxRegexInputBytes) {
    return {{},
            "the text is longer than the " + std::to_string(kMaxRegexInputBytes) +
                " bytes a regular expression is run over"};
  }
  const MatchData data(pcre2_match_data_create_from_pattern(compiled.code.get(), nullptr));
  const MatchContext context(pcre2_match_context_create(nullptr));
  if (!data || !context) return {{}, "no memory for a regular expression"};
  pcre2_set_match_limit(context.get(), kMatchSteps);
  pcre2_set_heap_limit(context.get(), kHeapKiB);
  const int result = pcre2_match(compiled.code.get(), reinterpret_cast<PCRE2_SPTR>(input.data()),
                                 input.size(), 0, 0, data.get(), context.get());
  if (result == PCRE2_ERROR_NOMATCH) return {};
  if (result < 0) {
    return {{}, "the regular expression gave up on this reply (" + ErrorWords(result) + ")"};
  }
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
  if (compiled.group >= static_cast<std::uint32_t>(result) ||
      offsets[2 * compiled.group] == PCRE2_UNSET)
    return {};
  const PCRE2_SIZE start = offsets[2 * compiled.group];
  const PCRE2_SIZE end = offsets[2 * compiled.group + 1];
  if (end < start) return {};  // \K can put the end before the start
  return {std::string(input.substr(start, end - start)), {}};
}

}  // namespace velmora
