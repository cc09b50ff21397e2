#include "tests/support/camera_metadata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

namespace {

// exiftool as PATH finds it (RunProgram takes a path).
std::filesystem::path Exiftool() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "exiftool";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  ADD_FAILURE() << "exiftool is not installed (scripts/install-test-deps)";
  return "exiftool";
}

}  // namespace

std::string WithCameraMetadata(const std::string& picture, const std::string& extension,
                               const CameraMetadata& metadata) {
  TempDir folder;
  const std::string file = folder.Write("picture." + extension, picture);
  std::vector<std::string> args = {"-q",
                                   "-overwrite_original",
                                   "-GPSLatitude=48.8584",
                                   "-GPSLatitudeRef=N",
                                   "-GPSLongitude=2.2945",
                                   "-GPSLongitudeRef=E",
                                   "-Make=Velcam",
                                   "-Model=Velcam X1 Pro",
                                   "-SerialNumber=VX1-0042",
                                   "-XMP-dc:Creator=Ada Example",
                                   "-Comment=taken at home"};
  if (extension == "jpg") args.push_back("-IPTC:Keywords=holiday");
  if (extension == "png") args.push_back("-PNG:Comment=taken at home");
  if (extension == "gif") {
    // GIF holds no Exif: XMP and a comment are what it can carry.
    args = {"-q", "-overwrite_original", "-XMP-dc:Creator=Ada Example",
            "-XMP-exif:GPSLatitude=48.8584", "-Comment=taken at home"};
  }
  if (metadata.orientation != 0 && extension != "gif") {
    args.push_back("-IFD0:Orientation#=" + std::to_string(metadata.orientation));
  }
  if (!metadata.thumbnailJpeg.empty() && extension != "gif") {
    args.push_back("-ThumbnailImage<=" + folder.Write("thumbnail.jpg", metadata.thumbnailJpeg));
  }
  if (!metadata.iccProfile.empty()) {
    args.push_back("-ICC_Profile<=" + folder.Write("profile.icc", metadata.iccProfile));
  }
  args.push_back(file);
  const ProgramRun run = RunProgram(Exiftool(), args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ReadFile(file);
}

std::map<std::string, std::string> TagsOf(const std::string& picture,
                                          const std::string& extension) {
  TempDir folder;
  const std::string file = folder.Write("picture." + extension, picture);
  // -s: tag names; -n: numbers; -a: duplicates too; -G1: the group, so
  // that a second copy of a tag is seen. exiftool's own, the file system's
  // and derived tags are left out.
  const ProgramRun listed =
      RunProgram(Exiftool(), {"-a", "-s", "-n", "-G1", "--ExifTool:all", "--System:all",
                              "--File:all", "--Composite:all", file});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::map<std::string, std::string> tags;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "[Group]         Name                            : value"
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(" : ");
    if (close == std::string::npos || colon == std::string::npos || colon < close) continue;
    std::string group = line.substr(1, close - 1);
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    std::string key = group + ":" + name;
    while (tags.count(key) != 0) key += "+";
    tags[key] = line.substr(colon + 3);
  }
  return tags;
}

std::map<std::string, std::string> RevealingTags(const std::map<std::string, std::string>& tags) {
  static const char* const kRevealing[] = {
      "GPS",       "Make", "Model", "Serial", "Creator", "Keywords", "Comment",
      "Thumbnail", "XMP",  "IPTC",  "Author", "Artist",  "Software", "DateTime",
  };
  std::map<std::string, std::string> found;
  for (const auto& [name, value] : tags) {
    // The colour profile's header names its own maker and device, which are
    // the profile's, not the picture's.
    if (name.rfind("ICC", 0) == 0) continue;
    for (const char* word : kRevealing) {
      if (name.find(word) != std::string::npos) found[name] = value;
    }
  }
  return found;
}

}  // namespace velmora::testing
