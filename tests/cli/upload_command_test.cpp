#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "http/http_request.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sample_pictures.h"
#include "text/text_ops.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A whole PNG whose bytes differ per picture: the host walks it to its end.
std::string PictureBytes(char seed) { return SamplePng(static_cast<unsigned char>(seed), 4104); }

class UploadCommandTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return files_.Write(name, bytes);
  }

  ProgramRun Upload(const std::vector<std::string>& args) {
    return RunProgram(VELMORA_UPLOAD_BINARY, args,
                      {{"VELMORA_UPLOAD_HOST", host_.uploadHost()},
                       {"VELMORA_PICTURE_HOST", host_.pictureHost()},
                       {"VELMORA_CA_FILE", host_.caFile().string()}});
  }

  // Fetches a link back over TLS, trusting the host's authority.
  std::string Fetch(const std::string& link) {
    setenv("VELMORA_CA_FILE", host_.caFile().c_str(), 1);
    HttpExchange exchange;
    const ByteSet body = HttpRequest(Text(link), 0, exchange);
    unsetenv("VELMORA_CA_FILE");
    EXPECT_EQ(exchange.status, 200) << exchange.failure.message;
    return std::string(body.begin(), body.end());
  }

  std::size_t StoredPictures() {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(host_.dataDir())) {
      if (entry.is_regular_file() && entry.path().extension() == ".png") ++count;
    }
    return count;
  }

  std::string Prefix() { return "https://" + host_.pictureHost() + "/large/"; }

  HostProcess host_;
  TempDir files_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const Text& line : Split(Text(text), "\n")) lines.push_back(line.str());
  return lines;
}

TEST_F(UploadCommandTest, PrintsOneWorkingLinkPerFileInOrder) {
  const std::string one = PictureBytes('a'), two = PictureBytes('b');
  const ProgramRun run = Upload({File("one.png", one), File("two.png", two)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> links = Lines(run.out);
  ASSERT_EQ(links.size(), 2u) << run.out;
  for (const std::string& link : links) EXPECT_EQ(link.rfind(Prefix(), 0), 0u) << link;
  EXPECT_EQ(Fetch(links[0]), one);
  EXPECT_EQ(Fetch(links[1]), two);
}

// A file that is no picture is named on stderr and passed over; the files
// after it still go up, and the exit status tells of it at the end.
TEST_F(UploadCommandTest, AFileThatIsNoPictureIsNamedAndTheRestGoUp) {
  const std::string notes = File("notes.txt", "not a picture");
  const std::string list = File("list.tiff", "not one either");
  const std::string one = PictureBytes('a'), three = PictureBytes('c');
  const ProgramRun run = Upload({File("one.png", one), notes, File("three.png", three), list});
  EXPECT_EQ(run.exitCode, 2);
  const std::vector<std::string> links = Lines(run.out);
  ASSERT_EQ(links.size(), 2u) << run.out;
  EXPECT_EQ(Fetch(links[0]), one);
  EXPECT_EQ(Fetch(links[1]), three);
  const std::string why =
      ": not a picture (the name must end in .jpg, .jpeg, .bmp, .png, .gif or .webp)\n";
  EXPECT_EQ(run.err, "velmora-upload: " + notes + why + "velmora-upload: " + list + why);
  EXPECT_EQ(StoredPictures(), 2u);
}

TEST_F(UploadCommandTest, AFailedUploadPrintsNoLinkAndExitsWithOne) {
  // Named like a picture, but the host refuses what is inside; the run goes
  // on with the next file.
  const ProgramRun run =
      Upload({File("fake.png", "just text"), File("real.png", PictureBytes('r'))});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> links = Lines(run.out);
  ASSERT_EQ(links.size(), 1u) << run.out;
  EXPECT_NE(links[0], Prefix());
  EXPECT_EQ(Fetch(links[0]), PictureBytes('r'));
  EXPECT_NE(run.err.find("fake.png: upload failed: the host answered HTTP 4"), std::string::npos)
      << run.err;
}

TEST_F(UploadCommandTest, UnreachableHostIsReportedWithTheTransportError) {
  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, {File("a.png", PictureBytes('a'))},
                                    {{"VELMORA_UPLOAD_HOST", "127.0.0.1:1"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("upload failed"), std::string::npos);
  EXPECT_EQ(StoredPictures(), 0u);
}

TEST(UploadCommandUsage, HelpAndBadArguments) {
  const ProgramRun help = RunProgram(VELMORA_UPLOAD_BINARY, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora-upload FILE..."), std::string::npos);

  const ProgramRun none = RunProgram(VELMORA_UPLOAD_BINARY, {});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("usage:"), std::string::npos);

  const ProgramRun unknown = RunProgram(VELMORA_UPLOAD_BINARY, {"--fast", "a.png"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown option --fast"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
