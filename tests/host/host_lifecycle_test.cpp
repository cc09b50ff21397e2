// Starting, restarting and stopping the host, and refusing to start when it
// cannot work.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HostLifecycleTest, SecondHostOnAUsedPortFailsClearly) {
  HostProcess first;
  TempDir data;
  for (const bool uploadSide : {true, false}) {
    SCOPED_TRACE(uploadSide ? "upload port" : "picture port");
    const std::string used = uploadSide ? first.uploadHost() : first.pictureHost();
    const HostRun second =
        RunHostToCompletion({"--upload", uploadSide ? used : "127.0.0.1:0", "--pictures",
                             uploadSide ? "localhost:0" : used, "--data", data.path().string()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(Contains(second.err, "cannot listen for")) << second.err;
    EXPECT_TRUE(Contains(second.err, used)) << second.err;
    EXPECT_TRUE(Contains(second.err, "in use")) << second.err;
    EXPECT_EQ(second.out, "") << "announced listeners it does not have";
  }
  // The first host is unharmed.
  EXPECT_EQ(Upload(first.uploadHost(), SamplePng(20)).status, 200);
}

TEST(HostLifecycleTest, RestartReusesTheAuthorityAndThePictures) {
  TempDir data;
  const std::string picture = SamplePng(21);
  std::string id;
  std::string authority;
  std::string authorityKey;
  {
    HostProcess first({.dataDir = data.path()});
    id = FirstQuotedValue(Upload(first.uploadHost(), picture).body);
    authority = ReadFile(first.caFile());
    authorityKey = ReadFile(data.path() / "ca-key.pem");
    EXPECT_EQ(first.stop(), 0) << first.log();
  }
  ASSERT_FALSE(authority.empty());
  struct stat info {};
  ASSERT_EQ(stat((data.path() / "ca-key.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  HostProcess second({.dataDir = data.path()});
  EXPECT_EQ(ReadFile(second.caFile()), authority);
  EXPECT_EQ(ReadFile(data.path() / "ca-key.pem"), authorityKey);
  // A client that kept the first run's authority still trusts the host.
  const TempDir kept;
  const auto keptAuthority = kept.path() / "trusted.pem";
  std::ofstream(keptAuthority, std::ios::binary) << authority;
  const CurlReply fetched =
      Perform({.url = "https://" + second.pictureHost() + "/large/" + id, .caFile = keptAuthority});
  ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
  EXPECT_TRUE(fetched.body == picture);
}

TEST(HostLifecycleTest, ServesWithTheOperatorsOwnCertificate) {
  // Another host's authority stands in for a public one.
  HostProcess issuer;
  const auto certificate = issuer.dataDir() / "localhost.pem";
  const auto key = issuer.dataDir() / "localhost-key.pem";
  HostProcess host({.extraArgs = {"--cert", certificate.string(), "--key", key.string()}});
  EXPECT_EQ(host.caFile(), certificate);
  EXPECT_FALSE(std::filesystem::exists(host.dataDir() / "ca.pem")) << "made an authority anyway";

  const std::string picture = SamplePng(24);
  const std::string id = FirstQuotedValue(Upload(host.uploadHost(), picture).body);
  const CurlReply fetched =
      Perform({.url = "https://" + host.pictureHost() + "/large/" + id, .caFile = issuer.caFile()});
  ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
  EXPECT_TRUE(fetched.body == picture);
}

TEST(HostLifecycleTest, UnusableCertificateFailsClearly) {
  TempDir scratch;
  const auto junk = scratch.path() / "junk.pem";
  std::ofstream(junk) << "not a certificate";
  const HostRun run = RunHostToCompletion({"--upload", "127.0.0.1:0", "--pictures", "localhost:0",
                                           "--data", (scratch.path() / "data").string(), "--cert",
                                           junk.string(), "--key", junk.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "cannot use the certificate " + junk.string())) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(HostLifecycleTest, StopsCleanlyOnSigterm) {
  HostProcess busy;
  EXPECT_EQ(Upload(busy.uploadHost(), SamplePng(22)).status, 200);
  EXPECT_EQ(busy.stop(), 0) << busy.log();
  // Scripts may stop the host as soon as it has announced its listeners.
  for (int i = 0; i < 5; ++i) {
    HostProcess idle;
    EXPECT_EQ(idle.stop(), 0) << idle.log();
  }
}

TEST(HostLifecycleTest, LogsOneLinePerRequest) {
  HostProcess host;
  const CurlReply uploaded = Upload(host.uploadHost(), SamplePng(23));
  ASSERT_EQ(uploaded.status, 200);
  Perform({.url = "https://" + host.pictureHost() + "/nothing", .caFile = host.caFile()});
  host.stop();
  const std::string log = host.log();
  EXPECT_TRUE(Contains(log, "upload POST /wb/x.php?up&_r=0.550335450346102 200 " +
                                std::to_string(uploaded.body.size()) + " "))
      << log;
  EXPECT_TRUE(Contains(log, "pictures GET /nothing 404 ")) << log;
}

TEST(HostLifecycleTest, UnusableDataFolderFailsClearly) {
  TempDir scratch;
  const auto file = scratch.path() / "a-file";
  std::ofstream(file) << "not a folder";
  const HostRun run = RunHostToCompletion(
      {"--upload", "127.0.0.1:0", "--pictures", "localhost:0", "--data", (file / "data").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "velmora-host: cannot create the picture folder")) << run.err;
  EXPECT_TRUE(Contains(run.err, (file / "data").string())) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(HostLifecycleTest, DamagedAuthorityIsReportedNotReplaced) {
  TempDir data;
  std::ofstream(data.path() / "ca.pem") << "garbage";
  const HostRun run = RunHostToCompletion(
      {"--upload", "127.0.0.1:0", "--pictures", "localhost:0", "--data", data.path().string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "unreadable or mismatched")) << run.err;
  EXPECT_EQ(ReadFile(data.path() / "ca.pem"), "garbage");
}

struct BadArguments {
  std::string name;
  std::vector<std::string> args;
  std::string complaint;
};

void PrintTo(const BadArguments& bad, std::ostream* out) { *out << bad.name; }

class BadArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentsTest, RefusedWithMessageAndUsageHint) {
  const HostRun run = RunHostToCompletion(GetParam().args);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, GetParam().complaint)) << run.err;
  EXPECT_TRUE(Contains(run.err, "velmora-host --help")) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadArgumentsTest,
    ::testing::Values(
        BadArguments{"UnknownOption", {"--frobnicate"}, "unknown option '--frobnicate'"},
        BadArguments{"MissingValue", {"--upload"}, "--upload needs a value"},
        BadArguments{"NoPort", {"--upload", "127.0.0.1"}, "expected HOST:PORT"},
        BadArguments{"BadPort", {"--pictures", "localhost:http"}, "bad port"},
        BadArguments{"PortTooHigh", {"--pictures", "localhost:65536"}, "bad port"},
        BadArguments{"ZeroMaxSize", {"--max-size", "0"}, "--max-size takes a positive number"},
        BadArguments{"TextMaxSize", {"--max-size", "32M"}, "--max-size takes a positive number"},
        BadArguments{"CertWithoutKey", {"--cert", "/x.pem"}, "--cert and --key go together"},
        BadArguments{"StoreNotS3", {"--store", "/srv/pictures"}, "--store takes s3://BUCKET"},
        BadArguments{"StoreWithoutEndpoint", {"--store", "s3://pictures"}, "needs --s3-endpoint"},
        BadArguments{"S3OptionWithoutStore",
                     {"--s3-endpoint", "https://s3.example.org"},
                     "--s3-endpoint needs --store s3://"},
        BadArguments{"BadBucket",
                     {"--store", "s3://Pictures", "--s3-endpoint", "http://127.0.0.1:1"},
                     "the bucket name 'Pictures'"},
        BadArguments{"EndpointWithPath",
                     {"--store", "s3://pictures", "--s3-endpoint", "http://s3.example.org/x"},
                     "--s3-endpoint:"},
        BadArguments{"SwitchWithValue",
                     {"--store", "s3://pictures", "--s3-endpoint", "http://127.0.0.1:1",
                      "--s3-redirect=yes"},
                     "--s3-redirect takes no value"}),
    [](const auto& info) { return info.param.name; });

TEST(HostHelpTest, HelpDescribesEveryOption) {
  const HostRun run = RunHostToCompletion({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--upload", "--pictures", "--data", "--max-size", "--cert", "--key",
                             "--store", "--s3-endpoint", "--s3-virtual-host", "--s3-region",
                             "--s3-credentials", "--s3-ca-file", "--s3-redirect", "/healthz"}) {
    EXPECT_TRUE(Contains(run.out, option)) << option;
  }
}

}  // namespace
}  // namespace velmora::testing
