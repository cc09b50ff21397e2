#include "upload/destination_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "text/unique_fd.h"
#include "upload/private_folder.h"

namespace velmora {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxDestinationsBytes = 4 * 1024 * 1024;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string StringOf(const json& object, const char* key, std::string fallback = {}) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

json S3Json(const S3Bucket& s3) {
  return json{
      {"endpoint", s3.endpoint},   {"region", s3.region},           {"bucket", s3.bucket},
      {"pathStyle", s3.pathStyle}, {"keyTemplate", s3.keyTemplate}, {"publicUrl", s3.publicUrl},
      {"profile", s3.profile},     {"caFile", s3.caFile},           {"acl", s3.acl}};
}

json EntryJson(const Destination& destination) {
  json entry{{"name", destination.name}, {"kind", std::string(KindWord(destination.kind))}};
  if (destination.kind == DestinationKind::Custom) {
    entry["sxcu"] = json::parse(WriteSxcu(destination.custom), nullptr, false);
    entry["caFile"] = destination.custom.caFile;
  } else if (destination.kind == DestinationKind::S3) {
    entry["s3"] = S3Json(destination.s3);
  }
  return entry;
}

std::variant<Destination, std::string> EntryOf(const json& entry) {
  if (!entry.is_object()) return std::string("a destination is no JSON object");
  Destination destination;
  destination.name = StringOf(entry, "name");
  const std::optional<DestinationKind> kind = KindOfWord(StringOf(entry, "kind"));
  if (!kind) return "unknown destination kind \"" + StringOf(entry, "kind") + "\"";
  if (*kind == DestinationKind::Builtin) {
    return std::string("the built-in destination is not kept in a file");
  }
  destination.kind = *kind;
  if (*kind == DestinationKind::Custom) {
    const auto sxcu = entry.find("sxcu");
    if (sxcu == entry.end() || !sxcu->is_object()) {
      return std::string("a custom uploader destination has no \"sxcu\" object");
    }
    auto read = ReadSxcu(sxcu->dump());
    if (const auto* problem = std::get_if<SxcuProblem>(&read)) {
      return problem->field + ": " + problem->why;
    }
    destination.custom = std::get<CustomUploader>(std::move(read));
    destination.custom.caFile = StringOf(entry, "caFile");
    if (destination.name.empty()) destination.name = destination.custom.name;
  } else {
    const auto s3 = entry.find("s3");
    if (s3 == entry.end() || !s3->is_object()) {
      return std::string("an S3 destination has no \"s3\" object");
    }
    S3Bucket& bucket = destination.s3;
    bucket.endpoint = StringOf(*s3, "endpoint");
    bucket.region = StringOf(*s3, "region", bucket.region);
    bucket.bucket = StringOf(*s3, "bucket");
    const auto pathStyle = s3->find("pathStyle");
    bucket.pathStyle = pathStyle != s3->end() && pathStyle->is_boolean() && pathStyle->get<bool>();
    bucket.keyTemplate = StringOf(*s3, "keyTemplate", bucket.keyTemplate);
    bucket.publicUrl = StringOf(*s3, "publicUrl");
    bucket.profile = StringOf(*s3, "profile");
    bucket.caFile = StringOf(*s3, "caFile");
    bucket.acl = StringOf(*s3, "acl", bucket.acl);
    const std::string problem = S3BucketProblem(bucket);
    if (!problem.empty()) return problem;
  }
  const std::string nameProblem = DestinationNameProblem(destination.name);
  if (!nameProblem.empty()) return nameProblem;
  return destination;
}

// The whole file, at most `limit` bytes; none when it is missing (errno
// ENOENT) or cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::size_t limit,
                                         std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    error = "cannot read it";
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > limit) {
    error = "it is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  return text;
}

std::string WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

const Destination* DestinationSet::Find(std::string_view name) const {
  for (const Destination& destination : destinations) {
    if (destination.name == name) return &destination;
  }
  return nullptr;
}

const Destination& DestinationSet::Current() const {
  const Destination* found = Find(current);
  return found != nullptr ? *found : destinations.front();
}

std::optional<std::filesystem::path> DestinationsFile() {
  std::filesystem::path configHome(Environment("XDG_CONFIG_HOME"));
  if (!configHome.is_absolute()) {
    const std::filesystem::path home(Environment("HOME"));
    if (!home.is_absolute()) return std::nullopt;
    configHome = home / ".config";
  }
  return configHome / "velmora" / "destinations.json";
}

DestinationsLoad LoadDestinations(const std::filesystem::path& file) {
  DestinationsLoad load;
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, missing))) return load;
  std::string error;
  const std::optional<std::string> text = ReadSmallFile(file, kMaxDestinationsBytes, error);
  if (!text) {
    load.error = "cannot read " + file.string() + ": " + error;
    return load;
  }
  const json parsed = json::parse(*text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("destinations") ||
      !parsed["destinations"].is_array()) {
    load.error = file.string() + " is no destinations file";
    return load;
  }
  DestinationSet set;
  for (const json& entry : parsed["destinations"]) {
    auto read = EntryOf(entry);
    if (const auto* problem = std::get_if<std::string>(&read)) {
      load.error = file.string() + ": " + *problem;
      return load;
    }
    Destination destination = std::get<Destination>(std::move(read));
    if (set.Find(destination.name) != nullptr) {
      load.error = file.string() + ": the name \"" + destination.name + "\" is given twice";
      return load;
    }
    set.destinations.push_back(std::move(destination));
  }
  set.current = StringOf(parsed, "current", set.current);
  load.set = std::move(set);
  return load;
}

DestinationsLoad LoadDefaultDestinations() {
  const std::optional<std::filesystem::path> file = DestinationsFile();
  if (!file) {
    DestinationsLoad load;
    load.error = "no place for the destinations: neither XDG_CONFIG_HOME nor HOME names a folder";
    return load;
  }
  return LoadDestinations(*file);
}

std::string SaveDestinations(const std::filesystem::path& file, const DestinationSet& set) {
  json entries = json::array();
  for (const Destination& destination : set.destinations) {
    if (destination.kind != DestinationKind::Builtin) entries.push_back(EntryJson(destination));
  }
  const std::string text = json{{"current", set.current}, {"destinations", entries}}.dump(
                               2, ' ', false, json::error_handler_t::replace) +
                           "\n";

  const std::filesystem::path folder = file.parent_path();
  std::string problem = CreatePrivateFolder(folder);
  if (!problem.empty()) return problem;
  std::string temporary = (folder / ".destinations-XXXXXX").string();
  UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd) return "cannot write in " + folder.string() + ": " + std::strerror(errno);
  // mkstemp makes it 0600 already; said again in case of an odd umask.
  ::fchmod(fd.get(), 0600);
  problem = WriteAll(fd.get(), text);
  if (problem.empty() && ::fsync(fd.get()) != 0) problem = std::strerror(errno);
  fd.reset();
  if (problem.empty() && ::rename(temporary.c_str(), file.c_str()) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    ::unlink(temporary.c_str());
    return "cannot write " + file.string() + ": " + problem;
  }
  // The rename lasts only once the folder itself is on disk.
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
  return {};
}

std::string DestinationJson(const Destination& destination) {
  return EntryJson(destination).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::variant<Destination, std::string> ReadDestinationText(std::string_view text) {
  if (text.size() > kMaxSxcuBytes) {
    return "it is larger than " + std::to_string(kMaxSxcuBytes) + " bytes";
  }
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object() && parsed.contains("kind")) return EntryOf(parsed);
  auto read = ReadSxcu(text);
  if (const auto* problem = std::get_if<SxcuProblem>(&read)) {
    return problem->field.empty() ? problem->why : problem->field + ": " + problem->why;
  }
  Destination destination;
  destination.kind = DestinationKind::Custom;
  destination.custom = std::get<CustomUploader>(std::move(read));
  destination.name = destination.custom.name;
  const std::string nameProblem = DestinationNameProblem(destination.name);
  if (!nameProblem.empty()) return nameProblem;
  return destination;
}

std::variant<Destination, std::string> ReadDestinationFile(const std::filesystem::path& file) {
  std::string error;
  const std::optional<std::string> text = ReadSmallFile(file, kMaxSxcuBytes, error);
  if (!text) return "cannot read " + file.string() + ": " + error;
  return ReadDestinationText(*text);
}

std::string AddUnderFreeName(DestinationSet& set, Destination destination) {
  const std::string base = destination.name;
  for (int k = 2; set.Find(destination.name) != nullptr; ++k) {
    destination.name = base + " (" + std::to_string(k) + ")";
  }
  std::string name = destination.name;
  set.destinations.push_back(std::move(destination));
  return name;
}

}  // namespace velmora
