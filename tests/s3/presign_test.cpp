// Presigned GET URLs: a plain client without keys fetches the object, and
// any change to the URL, or its age, makes the gateway refuse it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "host/s3/s3_client.h"
#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// Fetches `url` with the curl program, no credentials; status and body.
std::pair<std::string, std::string> PlainFetch(const std::string& url, const TempDir& dir) {
  // curl writes the body to this file, while `-w %{http_code}` prints only the status to stdout.
  // `-g` turns off curl's URL globbing, so brackets and braces in the URL are taken literally.
  const auto bodyFile = dir.path() / "fetched";
  const ProgramRun run = RunProgram(
      "/usr/bin/curl", {"-sS", "-g", "-o", bodyFile.string(), "-w", "%{http_code}", url});
  std::ifstream in(bodyFile, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // `run.out` holds just the status text, such as "200".
  return {run.out, body};
}

class Presigned : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = MakeClient(ClusterConfig());
    bytes_ = RandomBytes(5000);
    S3Result<S3PutOutcome> put =
        PutObject(*client_, "shared pic.png", WriteFile(dir_.path() / "pic", bytes_), "image/png");
    ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  }
  TempDir dir_;
  std::unique_ptr<S3Client> client_;
  std::string bytes_;
};

TEST_F(Presigned, UrlFetchedWithPlainCurlGivesTheObject) {
  // Five minutes appears in the URL as X-Amz-Expires=300, which is the text `LongerExpiry` looks
  // for.
  S3Result<std::string> url = client_->PresignGet("shared pic.png", std::chrono::minutes(5));
  ASSERT_TRUE(url) << DescribeS3Failure(url.failure());
  const auto [status, body] = PlainFetch(url.value(), dir_);
  EXPECT_EQ(status, "200");
  EXPECT_TRUE(body == bytes_);
}

struct Tamper {
  const char* name;
  // Changes the URL (or makes it with other inputs) in one way.
  std::string (*change)(S3Client& client, const std::string& url);
};

// Gives gtest a readable name for each parameter in failure messages.
void PrintTo(const Tamper& t, std::ostream* out) { *out << t.name; }

class TamperedUrl : public Presigned, public ::testing::WithParamInterface<Tamper> {};

TEST_P(TamperedUrl, IsRefused) {
  S3Result<std::string> url = client_->PresignGet("shared pic.png", std::chrono::minutes(5));
  ASSERT_TRUE(url) << DescribeS3Failure(url.failure());
  const std::string changed = GetParam().change(*client_, url.value());
  // Ensures the tamper function really changed the URL, so the 403 below is caused by the change.
  ASSERT_NE(changed, url.value());
  const auto [status, body] = PlainFetch(changed, dir_);
  EXPECT_EQ(status, "403") << changed;
  // No refusal body may contain the object's bytes.
  EXPECT_TRUE(body.find(bytes_) == std::string::npos);
}

std::string FlipLastSignatureDigit(S3Client&, const std::string& url) {
  std::string changed = url;
  // The last character is taken as the signature's final digit; swapping between '0' and '1'
  // always changes it.
  changed.back() = changed.back() == '0' ? '1' : '0';
  return changed;
}

std::string OtherKey(S3Client&, const std::string& url) {
  std::string changed = url;
  // "shared%20pic" is 12 characters, swapped for text of the same length, so only the key changes
  // and the rest of the URL stays in place.
  changed.replace(changed.find("shared%20pic"), 12, "shared%20pix");
  return changed;
}

std::string LongerExpiry(S3Client&, const std::string& url) {
  std::string changed = url;
  // 17 is the length of "X-Amz-Expires=300"; the URL now claims 900 s without being signed again.
  changed.replace(changed.find("X-Amz-Expires=300"), 17, "X-Amz-Expires=900");
  return changed;
}

// Signed as of an hour ago for 60 s, the URL expired 59 minutes before it is fetched.
std::string Expired(S3Client& client, const std::string&) {
  return client
      .PresignGet("shared pic.png", std::chrono::seconds(60),
                  std::chrono::system_clock::now() - std::chrono::hours(1))
      .value();
}

std::string WrongSecret(S3Client& client, const std::string&) {
  S3Config config = client.config();
  // The secret is copied and altered, so the new client signs with a key the gateway does not
  // hold.
  config.credentials.secretAccessKey += "x";
  return MakeClient(config)->PresignGet("shared pic.png", std::chrono::minutes(5)).value();
}

// The lambda names each instance after `Tamper::name`, for example
// Cases/TamperedUrl.IsRefused/Expiry.
INSTANTIATE_TEST_SUITE_P(Cases, TamperedUrl,
                         ::testing::Values(Tamper{"Signature", FlipLastSignatureDigit},
                                           Tamper{"Key", OtherKey}, Tamper{"Expiry", LongerExpiry},
                                           Tamper{"Expired", Expired},
                                           Tamper{"WrongSecret", WrongSecret}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
