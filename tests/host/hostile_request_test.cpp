// Malformed and oversized requests get a clear 4xx, change nothing and never
// see the host's insides; a second host cannot take a data folder in use.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/curl_client.h"
#include "tests/support/raw_connection.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string PostHead(const std::string& extraFields) {
  return "POST /wb/x.php?up HTTP/1.1\r\nHost: x\r\nContent-Type: image/png\r\n" + extraFields +
         "\r\n";
}

class HostileRequestTest : public ::testing::Test {
 protected:
  // Sends the bytes as one request on a fresh connection; returns the reply.
  std::string Exchange(const std::string& request) {
    RawConnection connection(host_.uploadHost());
    connection.send(request);
    return connection.readAll();
  }

  void ExpectNothingStoredAndStillServing() {
    EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{});
    EXPECT_EQ(Upload(host_.uploadHost(), SamplePng(50)).status, 200);
  }

  HostProcess host_;
};

TEST_F(HostileRequestTest, HeadOverSixtyFourKibibytesIs431) {
  std::string fields;
  while (fields.size() < 200 * 1024) fields += "X-Filler: " + std::string(100, 'f') + "\r\n";
  const std::string picture = SamplePng(51);
  const std::string reply = Exchange(
      PostHead(fields + "Content-Length: " + std::to_string(picture.size()) + "\r\n") + picture);
  EXPECT_EQ(StatusOf(reply), 431) << reply.substr(0, 200);
  EXPECT_TRUE(Contains(reply, "{\"error\": \"")) << reply;
  ExpectNothingStoredAndStillServing();
}

TEST_F(HostileRequestTest, PictureListenerAlsoAnswers431) {
  const CurlReply reply = Perform({.url = "https://" + host_.pictureHost() + "/",
                                   .caFile = host_.caFile(),
                                   .headers = {"X-Filler: " + std::string(70 * 1024, 'f')}});
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 431);
}

TEST_F(HostileRequestTest, HeadJustUnderTheCapIsServed) {
  const std::string picture = SamplePng(52);
  const std::string fields = "X-Filler: " + std::string(60 * 1024, 'f') + "\r\n";
  const std::string reply = Exchange(PostHead(fields + "Connection: close\r\nContent-Length: " +
                                              std::to_string(picture.size()) + "\r\n") +
                                     picture);
  EXPECT_EQ(StatusOf(reply), 200) << reply.substr(0, 200);
}

struct Malformed {
  std::string name;
  std::string fields;  // after the Content-Type line
};

void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.name; }

class MalformedHeadTest : public HostileRequestTest,
                          public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedHeadTest, Is400AndStoresNothing) {
  const std::string picture = SamplePng(53);
  const std::string reply = Exchange(PostHead(GetParam().fields) + picture);
  EXPECT_EQ(StatusOf(reply), 400) << reply;
  EXPECT_TRUE(Contains(reply, "{\"error\": \"")) << reply;
  ExpectNothingStoredAndStillServing();
}

const std::string kLength = std::to_string(SamplePng(53).size());

INSTANTIATE_TEST_SUITE_P(
    Heads, MalformedHeadTest,
    ::testing::Values(
        Malformed{"TwoDifferentLengths",
                  "Content-Length: 100\r\nContent-Length: " + kLength + "\r\n"},
        Malformed{"TwoLengthsInOneField", "Content-Length: 100, " + kLength + "\r\n"},
        Malformed{"LengthAndChunked",
                  "Content-Length: " + kLength + "\r\nTransfer-Encoding: chunked\r\n"},
        Malformed{"TransferCodingNotEndingInChunked", "Transfer-Encoding: gzip\r\n"},
        Malformed{"NegativeLength", "Content-Length: -5\r\n"},
        Malformed{"FieldWithoutColon", "Content-Length " + kLength + "\r\n"}),
    [](const auto& info) { return info.param.name; });

std::string Hex(std::size_t size) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%zx", size);
  return digits;
}

// The picture as one chunk, with what comes between the size and the data
// and after it (the last chunk and the trailer).
std::string OneChunk(const std::string& picture, const std::string& extension = "",
                     const std::string& trailer = "") {
  return Hex(picture.size()) + extension + "\r\n" + picture + "\r\n0\r\n" + trailer + "\r\n";
}

struct BrokenBody {
  std::string name;
  std::string fields;  // after the Content-Type line
  std::string body;
  int status;
};

void PrintTo(const BrokenBody& broken, std::ostream* out) { *out << broken.name; }

class BrokenChunkedBodyTest : public HostileRequestTest,
                              public ::testing::WithParamInterface<BrokenBody> {};

// Each would be stored (or cut off without a word) if the host took the
// bytes as they came: every one gets its status, and nothing is kept.
TEST_P(BrokenChunkedBodyTest, GetsItsStatusAndStoresNothing) {
  const BrokenBody& broken = GetParam();
  const std::string reply = Exchange(PostHead(broken.fields) + broken.body);
  EXPECT_EQ(StatusOf(reply), broken.status) << reply.substr(0, 300);
  EXPECT_TRUE(Contains(reply, "{\"error\": \"")) << reply.substr(0, 300);
  EXPECT_TRUE(Contains(reply, "Connection: close\r\n")) << reply.substr(0, 300);
  ExpectNothingStoredAndStillServing();
}

const std::string kChunkedPicture = SamplePng(58);
const std::string kChunked = "Transfer-Encoding: chunked\r\n";

INSTANTIATE_TEST_SUITE_P(
    Bodies, BrokenChunkedBodyTest,
    ::testing::Values(
        BrokenBody{"SizeNotHex", kChunked, "zz\r\n" + kChunkedPicture + "\r\n0\r\n\r\n", 400},
        BrokenBody{"NegativeSize", kChunked, "-5\r\nabcde\r\n0\r\n\r\n", 400},
        BrokenBody{"SizeOverSixtyFourBits", kChunked,
                   "1" + std::string(16, '0') + "\r\n" + kChunkedPicture + "\r\n0\r\n\r\n", 400},
        BrokenBody{"SizeWithoutLineEnd", kChunked,
                   Hex(kChunkedPicture.size()) + "\n" + kChunkedPicture + "\r\n0\r\n\r\n", 400},
        BrokenBody{"DataLongerThanItsSize", kChunked,
                   Hex(kChunkedPicture.size() - 10) + "\r\n" + kChunkedPicture + "\r\n0\r\n\r\n",
                   400},
        BrokenBody{"HugeExtension", kChunked,
                   OneChunk(kChunkedPicture, ";x=" + std::string(100 * 1024, 'e')), 400},
        BrokenBody{"HugeExtensionOnTheLastChunk", kChunked,
                   Hex(kChunkedPicture.size()) + "\r\n" + kChunkedPicture +
                       "\r\n0;x=" + std::string(100 * 1024, 'e') + "\r\n\r\n",
                   400},
        BrokenBody{"LengthInTrailer", kChunked,
                   OneChunk(kChunkedPicture, "", "Content-Length: 5\r\n"), 400},
        BrokenBody{"TransferEncodingInTrailer", kChunked,
                   OneChunk(kChunkedPicture, "", "Transfer-Encoding: chunked\r\n"), 400},
        BrokenBody{"HostInTrailer", kChunked, OneChunk(kChunkedPicture, "", "Host: y\r\n"), 400},
        BrokenBody{"TypeInTrailer", kChunked,
                   OneChunk(kChunkedPicture, "", "content-type: text/plain\r\n"), 400},
        BrokenBody{"AuthorizationInTrailer", kChunked,
                   OneChunk(kChunkedPicture, "", "Authorization: Bearer x\r\n"), 400},
        BrokenBody{"TrailerFieldWithoutColon", kChunked, OneChunk(kChunkedPicture, "", "Oops\r\n"),
                   400},
        BrokenBody{"ChunkedTwice", "Transfer-Encoding: chunked, chunked\r\n",
                   OneChunk(OneChunk(kChunkedPicture)), 400},
        BrokenBody{"GzipThenChunked", "Transfer-Encoding: gzip, chunked\r\n",
                   OneChunk(kChunkedPicture), 501},
        BrokenBody{"DeflateThenChunkedInCapitals", "Transfer-Encoding: DEFLATE , Chunked\r\n",
                   OneChunk(kChunkedPicture), 501},
        BrokenBody{"CodingsInTwoFields",
                   "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
                   OneChunk(kChunkedPicture), 501},
        BrokenBody{"IdentityThenChunked", "Transfer-Encoding: identity,chunked\r\n",
                   OneChunk(kChunkedPicture), 501}),
    [](const auto& info) { return info.param.name; });

// What a chunked body may carry besides its data still gets the picture in.
TEST_F(HostileRequestTest, ChunkExtensionsAndHarmlessTrailersAreTaken) {
  const std::string picture = SamplePng(59);
  const std::string reply =
      Exchange(PostHead(kChunked + "Connection: close\r\n") +
               OneChunk(picture, ";name=value;flag", "X-Checksum: abc\r\nX-Other: 1\r\n"));
  EXPECT_EQ(StatusOf(reply), 200) << reply;
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"),
            std::vector<std::string>{Sha256Hex(picture) + ".png"});
}

TEST_F(HostileRequestTest, BrokenFormNeverShowsInternalText) {
  for (const std::string& body :
       {std::string("--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"),
        std::string("no delimiter at all"), std::string("--b\r\n\r\n\x89PNG"),
        std::string("--bX\r\n")}) {
    const std::string reply = Exchange(
        "POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: multipart/form-data; boundary=b\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    SCOPED_TRACE(body);
    EXPECT_EQ(StatusOf(reply), 400) << reply;
    EXPECT_FALSE(Contains(reply, "EXCEPTION")) << reply;
    EXPECT_FALSE(Contains(reply, "what")) << reply;
    EXPECT_TRUE(Contains(reply, "Content-Type: application/json\r\n")) << reply;
  }
  const std::string noBoundary =
      Exchange("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data\r\n"
               "Content-Length: 4\r\n\r\nxxxx");
  EXPECT_EQ(StatusOf(noBoundary), 400) << noBoundary;
  ExpectNothingStoredAndStillServing();
}

class RangeTest : public HostileRequestTest {
 protected:
  void SetUp() override {
    picture_ = SamplePng(54, 1000);
    const CurlReply uploaded = Upload(host_.uploadHost(), picture_);
    ASSERT_EQ(uploaded.status, 200);
    url_ = "https://" + host_.pictureHost() + "/large/" + FirstQuotedValue(uploaded.body);
  }

  CurlReply Get(const std::string& range) {
    return Perform({.url = url_, .caFile = host_.caFile(), .headers = {"Range: " + range}});
  }

  std::string picture_;
  std::string url_;
};

TEST_F(RangeTest, RangesInsideTheFileAreServed) {
  struct Case {
    const char* range;
    std::size_t first;
    std::size_t length;
  };
  for (const Case& c : {Case{"bytes=0-9", 0, 10}, Case{"bytes=990-", 990, 10},
                        Case{"bytes=-5", 995, 5}, Case{"bytes=500-5000", 500, 500},
                        Case{"bytes=999-999", 999, 1}, Case{"bytes=-5000", 0, 1000}}) {
    SCOPED_TRACE(c.range);
    const CurlReply reply = Get(c.range);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.contentLength, static_cast<curl_off_t>(c.length));
    EXPECT_TRUE(reply.body == picture_.substr(c.first, c.length));
    EXPECT_TRUE(Contains(reply.head, "Content-Range: bytes " + std::to_string(c.first) + "-" +
                                         std::to_string(c.first + c.length - 1) + "/1000\r\n"))
        << reply.head;
  }
}

TEST_F(RangeTest, RangesPastTheEndAre416) {
  for (const char* range :
       {"bytes=1000-", "bytes=1000-2000", "bytes=5000-10", "bytes=-0",
        "bytes=18446744073709551615-", "bytes=99999999999999999999999-"}) {
    SCOPED_TRACE(range);
    const CurlReply reply = Get(range);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    if (std::string(range) == "bytes=5000-10") {
      // A last byte before the first makes the header invalid: ignored.
      EXPECT_EQ(reply.status, 200);
      continue;
    }
    EXPECT_EQ(reply.status, 416);
    EXPECT_TRUE(Contains(reply.head, "Content-Range: bytes */1000\r\n")) << reply.head;
    EXPECT_TRUE(reply.body.empty());
  }
}

TEST_F(RangeTest, OtherRangeHeadersGetTheWholePicture) {
  for (const char* range : {"bytes=0-1,5-6", "items=0-1", "bytes=a-b", "bytes 0-1"}) {
    SCOPED_TRACE(range);
    const CurlReply reply = Get(range);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == picture_);
  }
}

TEST(DataFolderLockTest, SecondHostOnTheSameFolderRefusesClearly) {
  TempDir data;
  HostProcess first({.dataDir = data.path()});
  const HostRun second = RunHostToCompletion(
      {"--upload", "127.0.0.1:0", "--pictures", "localhost:0", "--data", data.path().string()});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(Contains(second.err, "the data folder " + data.path().string() +
                                       " is in use by another velmora-host"))
      << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(Upload(first.uploadHost(), SamplePng(55)).status, 200);
  // Once the first is gone, the folder is free again.
  first.stop();
  HostProcess third({.dataDir = data.path()});
  EXPECT_EQ(Upload(third.uploadHost(), SamplePng(56)).status, 200);
}

TEST(DataFolderLockTest, LeftoverTemporariesGoAtStartOthersStay) {
  TempDir data;
  const std::string kept = SamplePng(57);
  const std::string keptId = Sha256Hex(kept) + ".png";
  {
    HostProcess first({.dataDir = data.path()});
    ASSERT_EQ(Upload(first.uploadHost(), kept).status, 200);
  }
  // As a host killed a moment ago leaves them: fresh, partly written.
  for (const char* name : {".incoming-abc123", ".incoming-XYZ789"}) {
    std::ofstream(data.path() / "pictures" / name) << "\x89PNG half a picture";
  }
  HostProcess restarted({.dataDir = data.path()});
  EXPECT_EQ(FilesIn(data.path() / "pictures"), std::vector<std::string>{keptId});
}

}  // namespace
}  // namespace velmora::testing
