// The command line as the host reads it, without starting one.

#include "host/options.h"

#include <gtest/gtest.h>

#include "host/picture_id.h"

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
