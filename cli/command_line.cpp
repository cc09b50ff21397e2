#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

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

// The options that take a value, other than --format.
std::optional<std::string_view> ValuedOption(std::string_view word) {
  for (const std::string_view option :
       {"--to", "--import", "--use", "--delete", "--add-s3", "--endpoint", "--bucket", "--region",
        "--public-url", "--profile"}) {
    if (word == option) return option;
  }
  return std::nullopt;
}

Text* SlotOf(CommandLine& line, std::string_view option) {
  if (option == "--to" || option == "--use" || option == "--add-s3") return &line.destination;
  if (option == "--import") return &line.importFile;
  if (option == "--delete") return &line.link;
  if (option == "--endpoint") return &line.endpoint;
  if (option == "--bucket") return &line.bucket;
  if (option == "--region") return &line.region;
  if (option == "--public-url") return &line.publicUrl;
  return &line.profile;
}

bool Has(const std::vector<std::string_view>& given, std::string_view option) {
  return std::find(given.begin(), given.end(), option) != given.end();
}

// The task the destination options ask for; each task takes its own
// options and no others.
CommandLine DestinationTask(CommandLine line, const std::vector<std::string_view>& given,
                            bool formatGiven) {
  static const std::vector<std::string_view> kS3Options = {
      "--add-s3",     "--endpoint",   "--bucket", "--region",
      "--public-url", "--path-style", "--profile"};
  const auto onlyThese = [&given](const std::vector<std::string_view>& allowed) {
    for (const std::string_view option : given) {
      if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) return option;
    }
    return std::string_view();
  };
  const auto alone = [&](std::string_view task, CommandLine::Task kind,
                         bool takesFiles) -> CommandLine {
    const std::string_view other = onlyThese({task});
    if (!other.empty()) {
      return Refuse(std::string(task) + " and " + std::string(other) + " do not go together");
    }
    if (formatGiven) return Refuse(std::string(task) + " prints no links: --format does not apply");
    if (!takesFiles && !line.files.empty()) return Refuse(std::string(task) + " takes no files");
    line.task = kind;
    return line;
  };
  if (Has(given, "--add-s3")) {
    const std::string_view other = onlyThese(kS3Options);
    if (!other.empty()) return Refuse("--add-s3 and " + std::string(other) + " do not go together");
    if (!line.files.empty()) return Refuse("--add-s3 takes no files");
    if (formatGiven) return Refuse("--add-s3 prints no links: --format does not apply");
    if (line.endpoint.empty()) return Refuse("--add-s3 needs --endpoint URL");
    if (line.bucket.empty()) return Refuse("--add-s3 needs --bucket NAME");
    line.task = CommandLine::Task::AddS3;
    return line;
  }
  for (const std::string_view option : given) {
    if (std::find(kS3Options.begin(), kS3Options.end(), option) != kS3Options.end()) {
      return Refuse(std::string(option) + " goes only with --add-s3");
    }
  }
  if (Has(given, "--import")) return alone("--import", CommandLine::Task::Import, false);
  if (Has(given, "--destinations")) {
    return alone("--destinations", CommandLine::Task::Destinations, false);
  }
  if (Has(given, "--use")) return alone("--use", CommandLine::Task::Use, false);
  if (Has(given, "--delete")) return alone("--delete", CommandLine::Task::Delete, false);
  // --to: an upload like any other, to the destination named.
  if (line.files.empty()) return Refuse("no files given");
  if (std::count(line.files.begin(), line.files.end(), Text("-")) > 1) {
    return Refuse("- (standard input) can be given only once");
  }
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const TextList& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  bool history = false;
  bool formatGiven = false;
  std::optional<int> historyCount;
  std::optional<std::string> capture;
  std::vector<std::string_view> given;  // the destination options, in order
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
    } else if (word == "--copy") {
      line.copy = true;
    } else if (word == "--capture" || word.starts_with("--capture=")) {
      if (capture) return Refuse("--capture given twice");
      capture =
          std::string(word.substr(std::min(word.size(), std::string_view("--capture=").size())));
      if (!capture->empty() && *capture != "screen" && *capture != "window" && *capture != "area") {
        return Refuse("unknown capture kind " + *capture + " (use screen, window or area)");
      }
    } else if (const std::optional<std::string_view> option = ValuedOption(word)) {
      if (k + 1 >= arguments.size()) return Refuse(std::string(*option) + " needs a value");
      const Text& value = arguments[++k];
      Text* slot = SlotOf(line, *option);
      if (!slot->empty()) {
        return Refuse(Has(given, *option) ? std::string(*option) + " given twice"
                                          : std::string(*option) + " does not go with " +
                                                std::string(given.back()));
      }
      if (value.empty()) return Refuse(std::string(*option) + " needs a value");
      *slot = value;
      given.push_back(*option);
    } else if (word == "--path-style") {
      line.pathStyle = true;
      given.push_back(word);
    } else if (word == "--destinations") {
      given.push_back(word);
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
  if (capture) {
    if (history) return Refuse("--capture and --history do not go together");
    // A screenshot may go to a destination of its own choosing, once.
    for (const std::string_view option : given) {
      if (option != "--to") return Refuse("--capture does not go with " + std::string(option));
    }
    if (!line.files.empty()) return Refuse("--capture takes no files");
    line.task = CommandLine::Task::Capture;
    line.captureKind = *capture;
    return line;
  }
  if (!given.empty()) {
    if (history) return Refuse("--history goes with no destination option");
    return DestinationTask(std::move(line), given, formatGiven);
  }
  if (history) {
    if (!line.files.empty()) return Refuse("--history takes no files");
    if (formatGiven) return Refuse("--history prints records, not links: --format does not apply");
    if (line.copy) return Refuse("--history prints records, not links: --copy does not apply");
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
