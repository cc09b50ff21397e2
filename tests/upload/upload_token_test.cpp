// The upload token: sent as a Bearer line to a velmora-host that asks for
// one, never sent when unset, and never able to add lines of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/host_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sample_pictures.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

// A whole PNG whose bytes depend on `fill`.
ByteSet Picture(char fill) {
  const std::string bytes = SamplePng(static_cast<unsigned char>(fill), 4104);
  return ByteSet(bytes.begin(), bytes.end());
}

class UploadToken : public ::testing::Test {
 protected:
  UploadToken() : host_(HostOptions()) {}

  HostProcess::Options HostOptions() {
    const auto file = tokens_.path() / "tokens";
    std::ofstream(file) << "s3cret-Token_1\n";
    return {.extraArgs = {"--token-file", file.string()}};
  }

  UploadEndpoint Endpoint(const std::string& token) const {
    UploadEndpoint endpoint{Text(host_.uploadHost()), Text(host_.pictureHost())};
    endpoint.token = Text(token);
    return endpoint;
  }

  TempDir tokens_;
  HostProcess host_;
};

TEST_F(UploadToken, AHostThatAsksForATokenTakesTheRightOneOnly) {
  struct Case {
    const char* token;
    bool uploads;
  };
  const Case cases[] = {
      {"s3cret-Token_1", true},
      {"", false},                  // no Authorization line at all
      {"wrong", false},             // refused by the host
      {"s3cret-Token_1\r\nX: y", false},  // never sent: it would add a header line
  };
  char fill = 'a';
  for (const Case& c : cases) {
    ByteSet bytes = Picture(fill++);
    const UploadOutcome outcome = UploadWithOutcome(bytes, Endpoint(c.token));
    EXPECT_EQ(outcome.failed(), !c.uploads) << c.token;
    if (!c.uploads) {
      EXPECT_EQ(outcome.status, 401) << c.token;
    }
  }
  EXPECT_EQ(host_.log().find("s3cret"), std::string::npos) << host_.log();
}

TEST(UploadTokenHeaders, AppearOnlyWhenAUsableTokenIsSet) {
  UploadEndpoint endpoint{Text("127.0.0.1:1"), Text("localhost:2")};
  const std::string plain = UploadHeaders(endpoint).str();
  EXPECT_EQ(plain, "Content-Type: image/png\r\nReferer: http://127.0.0.1:1/wb/");
  endpoint.token = Text("abc");
  EXPECT_EQ(UploadHeaders(endpoint).str(), plain + "\r\nAuthorization: Bearer abc");
  endpoint.token = Text("a b");
  EXPECT_EQ(UploadHeaders(endpoint).str(), plain);
}

}  // namespace
}  // namespace velmora::testing
