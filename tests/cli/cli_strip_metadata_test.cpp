// velmora-upload --strip-metadata posts the photo without its metadata and
// leaves the file as it is; a photo whose structure is broken is not posted
// at all, and without the option the file goes as it is.
#include <gtest/gtest.h>

#include <string>

#include "picture/strip_metadata.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/support/camera_metadata.h"
#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/http_message.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

std::string BodyOf(const std::string& request) {
  const std::size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

class CliStripMetadata : public ::testing::Test {
 protected:
  CliStripMetadata() {
    const ByteSet jpeg = CmykJpeg(QuadrantImage(64, 48));
    CameraMetadata metadata;
    metadata.orientation = 6;
    photo_ = WithCameraMetadata(std::string(jpeg.begin(), jpeg.end()), "jpg", metadata);
    path_ = files_.Write("photo.jpg", photo_);
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(photo_.data()), photo_.size());
    const ByteSet stripped = StripMetadata(bytes).picture->assemble(bytes);
    stripped_.assign(stripped.begin(), stripped.end());
  }
  ProgramRun Upload(ScriptedServer& server, std::vector<std::string> args) {
    return RunProgram(
        VELMORA_UPLOAD_BINARY, args,
        {{"VELMORA_UPLOAD_HOST", server.origin()}, {"VELMORA_PICTURE_HOST", "pictures.example"}});
  }
  TempDir files_;
  std::string photo_, path_, stripped_;
};

TEST_F(CliStripMetadata, PostsTheStrippedPhotoAndLeavesTheFile) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"a.jpg"})"),
                         HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"b.jpg"})")});
  const ProgramRun stripping = Upload(server, {"--strip-metadata", path_});
  EXPECT_EQ(stripping.exitCode, 0) << stripping.err;
  const ProgramRun plain = Upload(server, {path_});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(BodyOf(server.requests()[0]) == stripped_);
  EXPECT_EQ(RevealingTags(TagsOf(BodyOf(server.requests()[0]), "jpg")),
            (std::map<std::string, std::string>{}));
  EXPECT_EQ(TagsOf(BodyOf(server.requests()[0]), "jpg").at("IFD0:Orientation"), "6");
  EXPECT_TRUE(BodyOf(server.requests()[1]) == photo_);
  EXPECT_TRUE(ReadFile(path_) == photo_) << "the file on disk changed";
}

// Through the real host, which keeps what it is sent (tests start it with
// --keep-metadata): the picture its link serves holds none of what the
// camera wrote, keeps its orientation, and is the stripped photo byte for
// byte, so its pixels are the original's.
TEST_F(CliStripMetadata, TheLinkServesThePhotoWithoutItsMetadata) {
  HostProcess host;
  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, {"--strip-metadata", path_},
                                    {{"VELMORA_UPLOAD_HOST", host.uploadHost()},
                                     {"VELMORA_PICTURE_HOST", host.pictureHost()},
                                     {"VELMORA_CA_FILE", host.caFile().string()}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string link = run.out.substr(0, run.out.find('\n'));
  const CurlReply fetched = Perform({.url = link, .caFile = host.caFile()});
  ASSERT_EQ(fetched.status, 200) << link << ": " << fetched.error;
  EXPECT_EQ(RevealingTags(TagsOf(fetched.body, "jpg")), (std::map<std::string, std::string>{}));
  EXPECT_EQ(TagsOf(fetched.body, "jpg").at("IFD0:Orientation"), "6");
  EXPECT_TRUE(fetched.body == stripped_) << "the host served other bytes than were stripped";
  EXPECT_FALSE(RevealingTags(TagsOf(photo_, "jpg")).empty()) << "the photo had nothing to strip";
}

TEST_F(CliStripMetadata, ABrokenPhotoIsNotPostedAndOthersStillGo) {
  const std::string broken = files_.Write("broken.jpg", photo_.substr(0, 200));
  const std::string png = files_.Write("plain.png", [] {
    const ByteSet bytes = Encode(QuadrantImage(8, 8), "PNG");
    return std::string(bytes.begin(), bytes.end());
  }());
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"c.png"})")});
  const ProgramRun run = Upload(server, {"--strip-metadata", broken, png});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "velmora-upload: " + broken +
                         ": upload failed: its metadata cannot be removed, so it was not "
                         "uploaded (broken JPEG: it ends inside a segment)\n");
  EXPECT_EQ(run.out, "https://pictures.example/large/c.png\n");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CliStripMetadata, HistoryTakesNoStripMetadata) {
  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, {"--history", "--strip-metadata"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--strip-metadata does not apply"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmora::testing
