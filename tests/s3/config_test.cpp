// What the client checks before it sends anything: configuration,
// credentials files, the bodies it is given, and its presigning against
// the published SigV4 example.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/s3/s3_client.h"
#include "host/s3/s3_list_xml.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

S3Config Good() {
  S3Config config;
  config.endpoint = "http://127.0.0.1:9000";
  config.bucket = "pictures";
  config.credentials = {"AKIDEXAMPLE", "secret-example"};
  return config;
}

struct ConfigCase {
  const char* name;
  std::function<void(S3Config&)> change;
};

void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

class BadConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BadConfig, IsRefusedWithAReason) {
  S3Config config = Good();
  GetParam().change(config);
  S3Result<std::unique_ptr<S3Client>> client = S3Client::Create(config);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.failure().kind, S3FailureKind::kSetup);
  EXPECT_FALSE(client.failure().detail.empty());
  EXPECT_EQ(DescribeS3Failure(client.failure()).find("secret-example"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(
        ConfigCase{"EndpointNotAUrl", [](S3Config& c) { c.endpoint = "not a url"; }},
        ConfigCase{"EndpointFtp", [](S3Config& c) { c.endpoint = "ftp://127.0.0.1"; }},
        ConfigCase{"EndpointWithPath", [](S3Config& c) { c.endpoint = "http://127.0.0.1/s3"; }},
        ConfigCase{"EndpointWithUser",
                   [](S3Config& c) { c.endpoint = "http://key:secret@127.0.0.1"; }},
        ConfigCase{"BucketUpperCase", [](S3Config& c) { c.bucket = "Pictures"; }},
        ConfigCase{"BucketTooShort", [](S3Config& c) { c.bucket = "pi"; }},
        ConfigCase{"BucketWithSlash", [](S3Config& c) { c.bucket = "pic/tures"; }},
        ConfigCase{"DottedBucketAsTlsHost",
                   [](S3Config& c) {
                     c.endpoint = "https://s3.example.com";
                     c.bucket = "my.pictures";
                     c.addressing = S3Addressing::kVirtualHost;
                   }},
        ConfigCase{"NoSecret", [](S3Config& c) { c.credentials.secretAccessKey.clear(); }},
        ConfigCase{"KeyWithLineBreak",
                   [](S3Config& c) { c.credentials.accessKeyId = "AKID\r\nX-Evil: 1"; }},
        ConfigCase{"RegionWithColon", [](S3Config& c) { c.region = "us:east"; }},
        ConfigCase{"NoConnections", [](S3Config& c) { c.maxConnections = 0; }},
        ConfigCase{"MissingCaFile", [](S3Config& c) { c.caFile = "/nonexistent/ca.pem"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Presign, MatchesThePublishedSigV4Example) {
  // The query-string example of the SigV4 documentation for S3.
  S3Config config;
  config.endpoint = "https://s3.amazonaws.com";
  config.bucket = "examplebucket";
  config.addressing = S3Addressing::kVirtualHost;
  config.credentials = {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
  auto client = S3Client::Create(config);
  ASSERT_TRUE(client) << DescribeS3Failure(client.failure());
  using namespace std::chrono;
  const auto when = sys_days{year{2013} / May / 24};
  S3Result<std::string> url = client.value()->PresignGet("test.txt", seconds(86400), when);
  ASSERT_TRUE(url) << DescribeS3Failure(url.failure());
  EXPECT_EQ(url.value(),
            "https://examplebucket.s3.amazonaws.com/test.txt"
            "?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(Presign, ResponseOverridesAreSortedAndEncodedInTheSignedQuery) {
  auto client = S3Client::Create(Good());
  ASSERT_TRUE(client) << DescribeS3Failure(client.failure());
  using namespace std::chrono;
  const auto when = sys_days{year{2013} / May / 24};
  const S3ResponseOverrides overrides{.contentType = "image/svg+xml",
                                      .contentDisposition = "inline; filename=\"a b.svg\""};
  S3Result<std::string> url = client.value()->PresignGet("k", seconds(60), when, overrides);
  ASSERT_TRUE(url) << DescribeS3Failure(url.failure());
  S3Result<std::string> plain = client.value()->PresignGet("k", seconds(60), when);
  ASSERT_TRUE(plain);

  const std::string query = url.value().substr(url.value().find('?') + 1);
  std::vector<std::string> names;
  for (size_t start = 0; start < query.size();) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string parameter = query.substr(start, end - start);
    names.push_back(parameter.substr(0, parameter.find('=')));
    start = end + 1;
  }
  // X-Amz-Signature comes last, after the canonical query it signs.
  ASSERT_EQ(names.back(), "X-Amz-Signature");
  names.pop_back();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << query;
  EXPECT_EQ(names,
            (std::vector<std::string>{"X-Amz-Algorithm", "X-Amz-Credential", "X-Amz-Date",
                                      "X-Amz-Expires", "X-Amz-SignedHeaders",
                                      "response-content-disposition", "response-content-type"}));
  EXPECT_NE(query.find("&response-content-disposition=inline%3B%20filename%3D%22a%20b.svg%22&"),
            std::string::npos)
      << query;
  EXPECT_NE(query.find("&response-content-type=image%2Fsvg%2Bxml&X-Amz-Signature="),
            std::string::npos)
      << query;
  // The overrides are signed: the signature differs from the plain URL's.
  EXPECT_NE(url.value().substr(url.value().find("X-Amz-Signature=")),
            plain.value().substr(plain.value().find("X-Amz-Signature=")));
}

TEST(Presign, RefusesExpiriesOutsideOneSecondToSevenDays) {
  auto client = S3Client::Create(Good());
  ASSERT_TRUE(client);
  for (const long seconds : {0L, -1L, 7L * 24 * 3600 + 1}) {
    S3Result<std::string> url = client.value()->PresignGet("k", std::chrono::seconds(seconds));
    EXPECT_FALSE(url) << seconds;
  }
  EXPECT_TRUE(client.value()->PresignGet("k", std::chrono::seconds(7L * 24 * 3600)));
}

struct CredentialsFileCase {
  const char* name;
  const char* text;
  const char* profile;
  const char* id;  // nullptr: the file is refused
  const char* secret;
};

void PrintTo(const CredentialsFileCase& c, std::ostream* out) { *out << c.name; }

class CredentialsFile : public ::testing::TestWithParam<CredentialsFileCase> {};

TEST_P(CredentialsFile, YieldsTheProfilesKeys) {
  const CredentialsFileCase& c = GetParam();
  TempDir dir;
  const auto path = dir.path() / "credentials";
  std::ofstream(path) << c.text;
  S3Result<S3Credentials> credentials = CredentialsFromFile(path, c.profile);
  if (c.id == nullptr) {
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.failure().kind, S3FailureKind::kSetup);
    return;
  }
  ASSERT_TRUE(credentials) << DescribeS3Failure(credentials.failure());
  EXPECT_EQ(credentials->accessKeyId, c.id);
  EXPECT_EQ(credentials->secretAccessKey, c.secret);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialsFile,
    ::testing::Values(
        CredentialsFileCase{"DefaultProfile",
                            "[default]\naws_access_key_id = AK1\naws_secret_access_key = S1\n",
                            "default", "AK1", "S1"},
        CredentialsFileCase{"NamedProfileAmongOthers",
                            "[default]\naws_access_key_id=AK1\naws_secret_access_key=S1\n"
                            "[pictures]\r\naws_access_key_id=AK2\r\naws_secret_access_key=S2\r\n",
                            "pictures", "AK2", "S2"},
        CredentialsFileCase{"ConfigStyleProfile",
                            "[profile pictures]\naws_access_key_id=AK3\n"
                            "aws_secret_access_key=S3/+x=\n",
                            "pictures", "AK3", "S3/+x="},
        CredentialsFileCase{"EnvironmentStyleLines",
                            "# made by a script\nAWS_ACCESS_KEY_ID=AK4\nAWS_SECRET_ACCESS_KEY=S4\n",
                            "default", "AK4", "S4"},
        CredentialsFileCase{"MissingProfile",
                            "[other]\naws_access_key_id=AK\naws_secret_access_key=S\n", "default",
                            nullptr, nullptr},
        CredentialsFileCase{"NoSecret", "[default]\naws_access_key_id=AK\n", "default", nullptr,
                            nullptr},
        CredentialsFileCase{"Empty", "", "default", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialsFile, ThatIsNotAFileIsRefused) {
  TempDir dir;
  EXPECT_FALSE(CredentialsFromFile(dir.path() / "missing"));
  EXPECT_FALSE(CredentialsFromFile(dir.path()));
}

TEST(CredentialsEnvironment, NeedsBothKeys) {
  setenv("AWS_ACCESS_KEY_ID", "AKENV", 1);
  unsetenv("AWS_SECRET_ACCESS_KEY");
  unsetenv("AWS_SESSION_TOKEN");
  EXPECT_FALSE(CredentialsFromEnvironment());
  setenv("AWS_SECRET_ACCESS_KEY", "SENV", 1);
  S3Result<S3Credentials> credentials = CredentialsFromEnvironment();
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->accessKeyId, "AKENV");
  EXPECT_EQ(credentials->secretAccessKey, "SENV");
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
}

struct BodyCase {
  const char* name;
  // Makes the thing to upload inside `dir`; returns its path.
  std::filesystem::path (*make)(const std::filesystem::path& dir);
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class UnreadableBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(UnreadableBody, FailsAtOnceWithoutSending) {
  TempDir dir;
  const auto path = GetParam().make(dir.path());
  // Nothing listens here: a failure must come before any connection.
  auto client = S3Client::Create(Good());
  ASSERT_TRUE(client);
  S3Result<S3PutOutcome> put = PutObject(*client.value(), "key", path, "image/png");
  ASSERT_FALSE(put);
  EXPECT_EQ(put.failure().kind, S3FailureKind::kLocalFile);
  EXPECT_EQ(put.failure().attempts, 0);
  EXPECT_FALSE(put.failure().detail.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableBody,
    ::testing::Values(
        BodyCase{"Missing", [](const std::filesystem::path& d) { return d / "missing.png"; }},
        BodyCase{"Folder", [](const std::filesystem::path& d) { return d; }},
        BodyCase{"FifoWithoutWriter",
                 [](const std::filesystem::path& d) {
                   const auto fifo = d / "fifo.png";
                   mkfifo(fifo.c_str(), 0600);
                   return fifo;
                 }},
        BodyCase{"EndlessDevice",
                 [](const std::filesystem::path&) { return std::filesystem::path("/dev/zero"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListXml, ReadsKeysPagesAndReferences) {
  const S3ListPage page = ParseS3ListPage(
      "<?xml version=\"1.0\"?><ListBucketResult><Name>b</Name><IsTruncated>true</IsTruncated>"
      "<Contents><Key>a&amp;b &lt;c&gt; &#x56fe;&#65;</Key><Size>3</Size></Contents>"
      "<Contents><Key>plain</Key></Contents>"
      "<NextContinuationToken>tok&amp;en</NextContinuationToken></ListBucketResult>");
  EXPECT_TRUE(page.valid);
  EXPECT_EQ(page.keys, (std::vector<std::string>{"a&b <c> \xe5\x9b\xbe"
                                                 "A",
                                                 "plain"}));
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.nextToken, "tok&en");
}

TEST(ListXml, KeepsWhatItCannotRead) {
  EXPECT_EQ(XmlUnescape("a & b &bogus; &#xD800; &#; &amp"), "a & b &bogus; &#xD800; &#; &amp");
  EXPECT_FALSE(ParseS3ListPage("<Error><Code>AccessDenied</Code></Error>").valid);
}

}  // namespace
}  // namespace velmora::testing
