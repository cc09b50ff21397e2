// The .sxcu that velmora-host prints for ShareX, read by our own custom
// uploader and sent to that very host.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/temp_dir.h"
#include "upload/custom_upload.h"

namespace velmora::testing {
namespace {

const std::string kToken = "sxcu-Token_1";

ByteView Bytes(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(CustomUploadToTheHost, ThePrintedUploaderStoresThePictureAndGivesItsLink) {
  TempDir secrets;
  const auto tokens = secrets.path() / "tokens";
  std::ofstream(tokens) << kToken << "\n";
  HostProcess host(HostProcess::Options{.extraArgs = {"--token-file", tokens.string()}});
  const HostRun printed = RunHostToCompletion({"--upload", host.uploadHost(), "--uploader-config",
                                               "sharex", "--token-file", tokens.string()});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;

  auto read = ReadSxcu(printed.out);
  ASSERT_TRUE(std::holds_alternative<CustomUploader>(read))
      << std::get<SxcuProblem>(read).field << ": " << std::get<SxcuProblem>(read).why;
  CustomUploader uploader = std::get<CustomUploader>(std::move(read));
  ASSERT_EQ(uploader.headers.size(), 1u);
  ASSERT_EQ(uploader.headers[0].first, "Authorization");

  const std::string picture = SamplePng(5);
  // The file holds a placeholder where the user puts the token.
  const UploadOutcome refused = UploadToCustom(uploader, {Bytes(picture), Text("a.png")}, {});
  EXPECT_EQ(refused.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(refused.status, 401);
  EXPECT_FALSE(refused.detail.empty());
  EXPECT_EQ(refused.link, "");

  uploader.headers[0].second = "Bearer " + kToken;
  const UploadOutcome outcome = UploadToCustom(uploader, {Bytes(picture), Text("a.png")}, {});
  EXPECT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link.str(),
            "https://" + host.pictureHost() + "/large/" + Sha256Hex(picture) + ".png");
  EXPECT_EQ(outcome.destination, "velmora-host");
}

}  // namespace
}  // namespace velmora::testing
