#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "text/text_ops.h"
#include "upload/history_lines.h"

namespace velmora {

namespace {

CommandLine Refuse(std::string problem) {
  CommandLine line;
  line.task = CommandLine::Task::Refused;
  line.problem = std::move(problem);
  return line;
}

// A whole number from 1 on; larger than an int can hold reads as the most
// an int holds, since no history is that long.
std::optional<int> Count(std::string_view word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error == std::errc::result_out_of_range || value > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  if (error != std::errc() || end != word.data() + word.size() || value < 1) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

CommandLine ParseCommandLine(const TextList& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  bool history = false;
  bool formatGiven = false;
  std::optional<int> historyCount;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const Text& argument = arguments[k];
    const std::string_view word = argument.view();
    if (optionsEnded || word == "-" || !word.starts_with("-")) {
      // A number right after --history is its count, not a file.
      if (history && !historyCount && !optionsEnded && line.files.empty()) {
        historyCount = Count(word);
        if (!historyCount) {
          return Refuse("--history takes a whole number from 1, not " + argument.str());
        }
        continue;
      }
      line.files.push_back(argument);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      line.task = CommandLine::Task::Help;
      return line;
    } else if (word == "--version") {
      line.task = CommandLine::Task::Version;
      return line;
    } else if (word == "--strip-metadata") {
      line.stripMetadata = true;
    } else if (word == "--history") {
      if (history) return Refuse("--history given twice");
      history = true;
    } else if (word == "--format" || word.starts_with("--format=")) {
      std::string_view value;
      if (word == "--format") {
        if (k + 1 >= arguments.size())
          return Refuse("--format needs one of " + std::string(kLinkFormatWords));
        value = arguments[++k].view();
      } else {
        value = word.substr(std::string_view("--format=").size());
      }
      const std::optional<LinkFormat> format = ParseLinkFormat(value);
      if (!format) {
        return Refuse("unknown format " + std::string(value) + " (use " +
                      std::string(kLinkFormatWords) + ")");
      }
      line.format = *format;
      formatGiven = true;
    } else {
      return Refuse("unknown option " + argument.str());
    }
  }
  if (history) {
    if (!line.files.empty()) return Refuse("--history takes no files");
    if (formatGiven) return Refuse("--history prints records, not links: --format does not apply");
    if (line.stripMetadata)
      return Refuse("--history uploads nothing: --strip-metadata does not apply");
    line.task = CommandLine::Task::History;
    line.historyCount = historyCount.value_or(kDefaultHistoryLines);
    return line;
  }
  if (line.files.empty()) return Refuse("no files given");
  if (std::count(line.files.begin(), line.files.end(), Text("-")) > 1) {
    return Refuse("- (standard input) can be given only once");
  }
  return line;
}

}  // namespace velmora
