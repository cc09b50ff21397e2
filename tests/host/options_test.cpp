// The command line as the host reads it, without starting one.

#include "host/app/options.h"

#include <gtest/gtest.h>

#include "host/store/picture_id.h"

namespace velmora::testing {
namespace {

using host::HostOptions;
using host::MakePictureId;
using host::OptionError;
using host::ParseEndpoint;
using host::ParseOptions;
using host::ParsePictureId;

TEST(OptionsTest, DefaultsAreTheLocalEndpointsAndThirtyTwoMebibytes) {
  const HostOptions options = ParseOptions({}, "/home/u/.local/share/velmora-host");
  EXPECT_EQ(options.upload.authority(), "127.0.0.1:8765");
  EXPECT_EQ(options.pictures.authority(), "localhost:8766");
  EXPECT_EQ(options.dataDir, "/home/u/.local/share/velmora-host");
  EXPECT_EQ(options.maxSize, 32u * 1024 * 1024);
  EXPECT_FALSE(options.certFile);
}

TEST(OptionsTest, EveryOptionInBothSpellings) {
  for (const bool joined : {false, true}) {
    std::vector<std::string> args;
    auto add = [&](const std::string& name, const std::string& value) {
      if (joined) {
        args.push_back(name + "=" + value);
      } else {
        args.push_back(name);
        args.push_back(value);
      }
    };
    add("--upload", "0.0.0.0:80");
    add("--pictures", "[::1]:0");
    add("--data", "/srv/pictures");
    add("--max-size", "1000");
    add("--cert", "/etc/c.pem");
    add("--key", "/etc/k.pem");
    const HostOptions options = ParseOptions(args, "/default");
    EXPECT_EQ(options.upload.host, "0.0.0.0");
    EXPECT_EQ(options.upload.port, 80);
    EXPECT_EQ(options.pictures.host, "::1");
    EXPECT_EQ(options.pictures.authority(443), "[::1]:443");
    EXPECT_EQ(options.dataDir, "/srv/pictures");
    EXPECT_EQ(options.maxSize, 1000u);
    EXPECT_EQ(options.certFile, "/etc/c.pem");
    EXPECT_EQ(options.keyFile, "/etc/k.pem");
  }
}

TEST(OptionsTest, TheDataFolderIsTheStoreUnlessAnotherIsGiven) {
  EXPECT_FALSE(ParseOptions({}, "/d").s3);
}

struct StoreCase {
  std::string name;
  std::vector<std::string> args;
  std::string bucket;
  std::string keyPrefix;
};

void PrintTo(const StoreCase& store, std::ostream* out) { *out << store.name; }

class S3StoreOptionsTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(S3StoreOptionsTest, BucketAndPrefixComeFromTheStoreUrl) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--s3-endpoint", "https://s3.example.org"});
  const HostOptions options = ParseOptions(args, "/d");
  ASSERT_TRUE(options.s3);
  EXPECT_EQ(options.s3->bucket, GetParam().bucket);
  EXPECT_EQ(options.s3->keyPrefix, GetParam().keyPrefix);
  EXPECT_EQ(options.s3->endpoint, "https://s3.example.org");
  EXPECT_EQ(options.s3->region, "us-east-1");
  EXPECT_FALSE(options.s3->virtualHost);
  EXPECT_FALSE(options.s3->redirect);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, S3StoreOptionsTest,
    ::testing::Values(StoreCase{"BucketOnly", {"--store", "s3://pictures"}, "pictures", ""},
                      StoreCase{"BucketSlash", {"--store=s3://pictures/"}, "pictures", ""},
                      StoreCase{"Prefix", {"--store", "s3://pictures/velmora"}, "pictures",
                                "velmora/"},
                      StoreCase{"DeepPrefix", {"--store", "s3://my.pictures/a/b/"}, "my.pictures",
                                "a/b/"}),
    [](const auto& info) { return info.param.name; });

TEST(OptionsTest, EveryS3SettingIsTaken) {
  const HostOptions options =
      ParseOptions({"--store", "s3://pictures", "--s3-endpoint", "http://[::1]:7480",
                    "--s3-region", "eu-central-1", "--s3-virtual-host", "--s3-credentials",
                    "/etc/velmora/s3", "--s3-ca-file=/etc/velmora/ca.pem", "--s3-redirect"},
                   "/d");
  ASSERT_TRUE(options.s3);
  EXPECT_EQ(options.s3->endpoint, "http://[::1]:7480");
  EXPECT_EQ(options.s3->region, "eu-central-1");
  EXPECT_TRUE(options.s3->virtualHost);
  EXPECT_TRUE(options.s3->redirect);
  EXPECT_EQ(options.s3->credentialsFile, "/etc/velmora/s3");
  EXPECT_EQ(options.s3->caFile, "/etc/velmora/ca.pem");
}

TEST(OptionsTest, MalformedStoresAreRefused) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--store", "s3://"},
           {"--store", "s3://ab"},
           {"--store", "S3://pictures"},
           {"--store", "s3://pictures//x"},
           {"--store", "s3://pictures/a//b"},
           {"--store", "file:///srv"},
           {"--store", "s3://pictures", "--s3-endpoint", "ftp://s3.example.org"},
           {"--store", "s3://pictures", "--s3-endpoint", ""},
           {"--store", "s3://pictures"},
           {"--s3-redirect"},
           {"--s3-region", "eu-west-1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_THROW(ParseOptions(args, "/d"), OptionError);
  }
}

TEST(OptionsTest, ConnectionLimitsTakeTimesInSecondsOrMilliseconds) {
  using std::chrono::milliseconds;
  const HostOptions defaults = ParseOptions({}, "/d");
  EXPECT_EQ(defaults.limits.headDeadline, milliseconds(10'000));
  EXPECT_EQ(defaults.limits.perAddress, 32u);
  const HostOptions options =
      ParseOptions({"--head-timeout", "750ms", "--rate-grace=2s", "--answer-timeout", "30",
                    "--min-rate", "100", "--max-per-address", "7"},
                   "/d");
  EXPECT_EQ(options.limits.headDeadline, milliseconds(750));
  EXPECT_EQ(options.limits.rateGrace, milliseconds(2000));
  EXPECT_EQ(options.limits.answerDeadline, milliseconds(30'000));
  EXPECT_EQ(options.limits.minBytesPerSecond, 100u);
  EXPECT_EQ(options.limits.perAddress, 7u);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--head-timeout", "0"},
           {"--head-timeout", "-1s"},
           {"--head-timeout", "10m"},
           {"--head-timeout", "ms"},
           {"--rate-grace", "90000s"},
           {"--answer-timeout", ""},
           {"--min-rate", "0"},
           {"--max-per-address", "0"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_THROW(ParseOptions(args, "/d"), OptionError);
  }
}

TEST(OptionsTest, NoDataFolderAnywhereIsAnError) {
  EXPECT_THROW(ParseOptions({}, ""), OptionError);
  EXPECT_NO_THROW(ParseOptions({"--data", "/x"}, ""));
}

TEST(OptionsTest, MalformedEndpointsAreRefused) {
  for (const char* text : {"", ":80", "host:", "host", "::1:80", "[::1:80", "[]:80", "h:-1",
                           "h:65536", "h:8o", "h: 80"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseEndpoint(text), OptionError);
  }
}

TEST(PictureIdTest, OnlyTheHostsOwnFormIsAccepted) {
  const std::string hex(64, 'a');
  EXPECT_EQ(ParsePictureId(hex + ".png"), PictureFormat::Png);
  EXPECT_EQ(ParsePictureId(hex + ".jpg"), PictureFormat::Jpeg);
  EXPECT_EQ(ParsePictureId(hex + ".pcx"), PictureFormat::Pcx8);
  EXPECT_EQ(MakePictureId(hex, PictureFormat::Webp), hex + ".webp");
  for (const std::string& bad :
       {hex, hex + ".", hex + ".PNG", hex + ".png.png", hex + ".png/", hex + ".exe",
        std::string(63, 'a') + ".png", std::string(65, 'a') + ".png", std::string(64, 'A') + ".png",
        std::string(64, 'g') + ".png", "../" + hex + ".png", std::string(64, '.') + ".png"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePictureId(bad));
  }
}

}  // namespace
}  // namespace velmora::testing
