#include "cli/destination_commands.h"

#include <filesystem>
#include <ostream>
#include <system_error>
#include <variant>

#include "cli/upload_command.h"
#include "upload/destination_uploader.h"
#include "upload/history_location.h"
#include "upload/history_store.h"
#include "upload/line_escape.h"

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora-upload";

void Say(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << EscapedForLine(message) << "\n" << std::flush;
}

// Reads the destinations and the place of their file; said on `err` when
// either fails.
std::optional<std::pair<std::filesystem::path, DestinationSet>> Load(std::ostream& err) {
  const std::optional<std::filesystem::path> file = DestinationsFile();
  if (!file) {
    Say(err, "no place for the destinations: neither XDG_CONFIG_HOME nor HOME names a folder");
    return std::nullopt;
  }
  DestinationsLoad load = LoadDestinations(*file);
  if (!load.error.empty()) {
    Say(err, load.error);
    return std::nullopt;
  }
  return std::make_pair(*file, std::move(load.set));
}

int Save(const std::filesystem::path& file, const DestinationSet& set, std::ostream& err) {
  const std::string problem = SaveDestinations(file, set);
  if (problem.empty()) return kExitOk;
  Say(err, problem);
  return kExitUploadFailed;
}

int Printed(std::ostream& out, std::ostream& err, const std::string& text) {
  out << text << std::flush;
  if (out) return kExitOk;
  out.clear();
  Say(err, "cannot write to standard output");
  return kExitUploadFailed;
}

int Import(const CommandLine& line, std::ostream& out, std::ostream& err) {
  auto read = ReadDestinationFile(line.importFile.str());
  if (const auto* problem = std::get_if<std::string>(&read)) {
    Say(err, line.importFile.str() + ": " + *problem);
    return kExitRefused;
  }
  auto loaded = Load(err);
  if (!loaded) return kExitUploadFailed;
  auto& [file, set] = *loaded;
  const std::string name = AddUnderFreeName(set, std::get<Destination>(std::move(read)));
  const int saved = Save(file, set, err);
  if (saved != kExitOk) return saved;
  return Printed(out, err, EscapedForLine(name) + "\n");
}

int AddS3(const CommandLine& line, std::ostream& out, std::ostream& err) {
  Destination destination;
  destination.kind = DestinationKind::S3;
  destination.name = line.destination.str();
  S3Bucket& bucket = destination.s3;
  bucket.endpoint = line.endpoint.str();
  bucket.bucket = line.bucket.str();
  if (!line.region.empty()) bucket.region = line.region.str();
  bucket.publicUrl = line.publicUrl.str();
  bucket.pathStyle = line.pathStyle;
  bucket.profile = line.profile.str();
  std::string problem = DestinationNameProblem(destination.name);
  if (problem.empty()) problem = S3BucketProblem(bucket);
  if (!problem.empty()) {
    Say(err, problem);
    return kExitRefused;
  }
  auto loaded = Load(err);
  if (!loaded) return kExitUploadFailed;
  auto& [file, set] = *loaded;
  if (set.Find(destination.name) != nullptr) {
    Say(err, "a destination named " + destination.name + " exists already");
    return kExitRefused;
  }
  const std::string name = AddUnderFreeName(set, std::move(destination));
  const int saved = Save(file, set, err);
  if (saved != kExitOk) return saved;
  return Printed(out, err, EscapedForLine(name) + "\n");
}

int List(std::ostream& out, std::ostream& err) {
  auto loaded = Load(err);
  if (!loaded) return kExitUploadFailed;
  const DestinationSet& set = loaded->second;
  const std::string current = set.Current().name;
  std::string text;
  for (const Destination& destination : set.destinations) {
    text += EscapedForLine(destination.name) + "\t" + std::string(KindWord(destination.kind)) +
            (destination.name == current ? "\tcurrent" : "") + "\n";
  }
  return Printed(out, err, text);
}

int Use(const CommandLine& line, std::ostream& err) {
  auto loaded = Load(err);
  if (!loaded) return kExitUploadFailed;
  auto& [file, set] = *loaded;
  if (set.Find(line.destination.view()) == nullptr) {
    Say(err, "no destination named " + line.destination.str() + " (see --destinations)");
    return kExitRefused;
  }
  set.current = line.destination.str();
  return Save(file, set, err);
}

int Delete(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::string problem;
  const std::optional<RecordedUpload> recorded = RecordedUploadOfLink(line.link, problem);
  if (!recorded) {
    Say(err, line.link.str() + ": " + problem);
    return kExitUploadFailed;
  }
  auto loaded = Load(err);
  if (!loaded) return kExitUploadFailed;
  const Destination* destination = loaded->second.Find(recorded->destination.view());
  if (destination == nullptr) {
    Say(err, line.link.str() + ": its destination " + recorded->destination.str() +
                 " is no longer among the destinations");
    return kExitUploadFailed;
  }
  const Deletion deletion = DeleteUpload(*destination, recorded->deletion);
  switch (deletion.step) {
    case Deletion::Step::Deleted:
      return kExitOk;
    case Deletion::Step::OpenInBrowser:
      // As ShareX does, the custom uploader's deletion page is the user's
      // to open: it may ask to confirm, or need the browser's session.
      Say(err, line.link.str() + ": open this address to delete it:");
      return Printed(out, err, EscapedForLine(deletion.url) + "\n");
    case Deletion::Step::NotPossible:
    case Deletion::Step::Failed:
      break;
  }
  Say(err, line.link.str() + ": cannot delete it: " + deletion.problem);
  return kExitUploadFailed;
}

}  // namespace

std::optional<RecordedUpload> RecordedUploadOfLink(const Text& link, std::string& problem) {
  const std::optional<std::filesystem::path> file = DefaultHistoryFile();
  std::error_code missing;
  if (!file || !std::filesystem::exists(std::filesystem::symlink_status(*file, missing))) {
    problem = "not in the upload history";
    return std::nullopt;
  }
  // Reading leaves no trace: a history is never created for a lookup.
  HistoryOpening opening =
      HistoryStore::Open(*file, kHistoryBusyWait, HistoryCreation::ExistingOnly);
  if (!opening.store) {
    problem = opening.error.message;
    return std::nullopt;
  }
  const HistoryLookup lookup = opening.store->FindUploadByLink(link);
  if (!lookup.error.message.empty()) {
    problem = lookup.error.message;
    return std::nullopt;
  }
  if (!lookup.entry) {
    problem = "not in the upload history";
    return std::nullopt;
  }
  RecordedUpload recorded;
  // Records made before destinations, and the built-in one's, may name none.
  recorded.destination = lookup.entry->destination.empty() ? Text(kBuiltinDestinationName)
                                                           : lookup.entry->destination;
  recorded.deletion = lookup.entry->deletion;
  return recorded;
}

std::optional<Destination> DestinationForUpload(const Text& named, std::ostream& err, int& status) {
  auto loaded = Load(err);
  if (!loaded) {
    status = kExitUploadFailed;
    return std::nullopt;
  }
  const DestinationSet& set = loaded->second;
  if (named.empty()) return set.Current();
  const Destination* found = set.Find(named.view());
  if (found == nullptr) {
    Say(err, "no destination named " + named.str() + " (see --destinations)");
    status = kExitRefused;
    return std::nullopt;
  }
  return *found;
}

int RunDestinationTask(const CommandLine& line, std::ostream& out, std::ostream& err) {
  switch (line.task) {
    case CommandLine::Task::Import:
      return Import(line, out, err);
    case CommandLine::Task::AddS3:
      return AddS3(line, out, err);
    case CommandLine::Task::Destinations:
      return List(out, err);
    case CommandLine::Task::Use:
      return Use(line, err);
    case CommandLine::Task::Delete:
      return Delete(line, out, err);
    default:
      break;
  }
  return kExitRefused;
}

}  // namespace velmora
