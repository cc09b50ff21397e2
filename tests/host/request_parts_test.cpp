// The host's own readers of request parts, without a running host: forms
// cut anywhere, ranges, picture checks, tokens, log redaction.

#include <gtest/gtest.h>

#include "host/server/address_key.h"
#include "host/server/byte_range.h"
#include "host/ingest/multipart.h"
#include "host/ingest/picture_check.h"
#include "host/server/request_log.h"
#include "host/ingest/upload_tokens.h"

namespace velmora::host {
namespace {

// Records what the reader reports, as text.
class Recorder final : public MultipartReader::Sink {
 public:
  bool begin(const PartHead& head) override {
    log += "[" + head.name + "|" + head.fileName.value_or("-") + "|" + head.contentType + "]";
    return true;
  }
  bool data(const char* bytes, std::size_t size) override {
    log.append(bytes, size);
    return true;
  }
  bool end() override {
    log += "[end]";
    return true;
  }
  std::string log;
};

const std::string kBoundary = "xYz--12";
const std::string kForm =
    "ignored preamble\r\n--xYz--12\r\n"
    "Content-Disposition: form-data; name=\"a\"\r\n\r\n"
    "--xYz--1 \r\n--xYz--13 \r--xYz--12x\r\n"
    "--xYz--12\t \r\n"
    "content-disposition: form-data; name=b; filename=\"q\\\"t.png\"\r\n"
    "Content-Type: image/png\r\n\r\n"
    "\r\n\r\nbytes\r\n"
    "--xYz--12\r\n\r\n"
    "no head\r\n"
    "--xYz--12--\r\nepilogue --xYz--12\r\n";
const std::string kExpected =
    "[a|-|]--xYz--1 \r\n--xYz--13 \r--xYz--12x[end]"
    "[b|q\"t.png|image/png]\r\n\r\nbytes[end]"
    "[|-|]no head[end]";

TEST(MultipartReaderTest, SameResultHoweverTheBodyIsCut) {
  for (std::size_t cut = 0; cut <= kForm.size(); ++cut) {
    SCOPED_TRACE(cut);
    Recorder recorder;
    MultipartReader reader(kBoundary, recorder);
    ASSERT_TRUE(reader.feed(kForm.data(), cut));
    ASSERT_TRUE(reader.feed(kForm.data() + cut, kForm.size() - cut));
    EXPECT_TRUE(reader.complete());
    EXPECT_EQ(recorder.log, kExpected);
  }
  Recorder recorder;
  MultipartReader reader(kBoundary, recorder);
  for (char c : kForm) ASSERT_TRUE(reader.feed(&c, 1));
  EXPECT_EQ(recorder.log, kExpected);
}

TEST(MultipartReaderTest, MalformedFormsAreSaidToBe) {
  for (const std::string& form :
       {std::string("--xYz--12junk\r\n"), "--xYz--12\r\n" + std::string(20000, 'h'),
        "--xYz--12" + std::string(2000, ' ')}) {
    Recorder recorder;
    MultipartReader reader(kBoundary, recorder);
    EXPECT_FALSE(reader.feed(form.data(), form.size()));
    EXPECT_TRUE(reader.malformed());
  }
  Recorder recorder;
  MultipartReader unfinished(kBoundary, recorder);
  const std::string cut = kForm.substr(0, kForm.find("--xYz--12--"));
  EXPECT_TRUE(unfinished.feed(cut.data(), cut.size()));
  EXPECT_FALSE(unfinished.complete());
}

TEST(FormDataBoundaryTest, ReadsQuotedAndBareBoundariesOnly) {
  EXPECT_EQ(FormDataBoundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(FormDataBoundary("Multipart/Form-Data;boundary=\"a b:c\"; charset=utf-8"), "a b:c");
  EXPECT_EQ(FormDataBoundary("multipart/form-data; charset=x; BOUNDARY=--z"), "--z");
  for (const char* type :
       {"multipart/form-data", "multipart/form-data; boundary=", "multipart/mixed; boundary=a",
        "image/png; boundary=a", "multipart/form-data; boundary=\"a\r\nb\"",
        "multipart/form-data; boundary=\"trailing \""}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(FormDataBoundary(type));
  }
  EXPECT_FALSE(FormDataBoundary("multipart/form-data; boundary=" + std::string(71, 'a')));
  EXPECT_TRUE(IsFormData(" multipart/form-data ; boundary=a"));
  EXPECT_FALSE(IsFormData("multipart/form-datax"));
}

struct RangeCase {
  const char* header;
  RangeAnswer::Kind kind;
  std::uint64_t first;
  std::uint64_t length;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.header; }

class RangeAnswerTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeAnswerTest, OfAHundredBytes) {
  const RangeAnswer answer = AnswerRange(GetParam().header, 100);
  EXPECT_EQ(answer.kind, GetParam().kind);
  if (answer.kind == RangeAnswer::Kind::Part) {
    EXPECT_EQ(answer.first, GetParam().first);
    EXPECT_EQ(answer.length, GetParam().length);
  }
}

using Kind = RangeAnswer::Kind;
INSTANTIATE_TEST_SUITE_P(
    Headers, RangeAnswerTest,
    ::testing::Values(RangeCase{"bytes=0-0", Kind::Part, 0, 1},
                      RangeCase{"bytes=0-99", Kind::Part, 0, 100},
                      RangeCase{"bytes=50-1000", Kind::Part, 50, 50},
                      RangeCase{" Bytes=10 - 19 ", Kind::Part, 10, 10},
                      RangeCase{"bytes=99-", Kind::Part, 99, 1},
                      RangeCase{"bytes=-1", Kind::Part, 99, 1},
                      RangeCase{"bytes=-100", Kind::Part, 0, 100},
                      RangeCase{"bytes=-1000", Kind::Part, 0, 100},
                      RangeCase{"bytes=100-", Kind::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=100-200", Kind::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=-0", Kind::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=184467440737095516160-", Kind::Unsatisfiable, 0, 0},
                      RangeCase{"bytes=20-10", Kind::Whole, 0, 0},
                      RangeCase{"bytes=0-1,3-4", Kind::Whole, 0, 0},
                      RangeCase{"bytes=", Kind::Whole, 0, 0},
                      RangeCase{"bytes=-", Kind::Whole, 0, 0},
                      RangeCase{"bytes=+1-2", Kind::Whole, 0, 0},
                      RangeCase{"lines=1-2", Kind::Whole, 0, 0},
                      RangeCase{"", Kind::Whole, 0, 0}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.header)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return "r" + std::to_string(info.index) + "_" + name;
    });

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole literal, zero bytes included.
template <std::size_t N>
std::string Literal(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(PlausiblePictureTest, SignatureAndSmallestSizeBothCount) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  EXPECT_TRUE(PlausiblePicture(PictureFormat::Png, Bytes(png), 57));
  EXPECT_FALSE(PlausiblePicture(PictureFormat::Png, Bytes(png), 56));
  EXPECT_FALSE(PlausiblePicture(PictureFormat::Png, Bytes(png), 12));
  const std::string notQuite = std::string("\x89PNG\r\n\x1a\r\0\0\0\x0dIHDR", 16);
  EXPECT_FALSE(PlausibleSignature(PictureFormat::Png, Bytes(notQuite)));
  EXPECT_TRUE(PlausibleSignature(PictureFormat::Jpeg, Bytes(Literal("\xFF\xD8\xFF\xE0"))));
  EXPECT_FALSE(PlausibleSignature(PictureFormat::Jpeg, Bytes(Literal("\xFF\xD8\x00\xE0"))));
  EXPECT_TRUE(PlausibleSignature(PictureFormat::Webp, Bytes(Literal("RIFF\x10\0\0\0WEBPVP8L"))));
  EXPECT_FALSE(PlausibleSignature(PictureFormat::Webp, Bytes(Literal("RIFF\x10\0\0\0WEBPJUNK"))));
  EXPECT_FALSE(PlausiblePicture(PictureFormat::Pcx8, Bytes(Literal("\x0A\x05\x01\x08")), 128));
  EXPECT_TRUE(PlausiblePicture(PictureFormat::Pcx8, Bytes(Literal("\x0A\x05\x01\x08")), 129));
  EXPECT_FALSE(PlausiblePicture(PictureFormat::Unknown, Bytes(png), 1000000));
}

TEST(UploadTokensTest, AcceptsExactlyTheListedTokens) {
  const UploadTokens tokens = UploadTokens::FromText("# c\n one \r\n\ttwo\t\n\n");
  EXPECT_TRUE(tokens.required());
  EXPECT_TRUE(tokens.accepts("one"));
  EXPECT_TRUE(tokens.accepts("two"));
  for (const char* other : {"", "# c", "on", "one ", "onex", "One", "three"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(tokens.accepts(other));
  }
  EXPECT_FALSE(UploadTokens().required());
  EXPECT_EQ(DecodeQueryValue("a%20b+c%2"), "a b c%2");
}

TEST(RequestLogTest, TokensAreHiddenAndControlCharactersShown) {
  EXPECT_EQ(WithoutSecrets("/upload?token=abc&x=1&token=def&tokenx=2"),
            "/upload?token=***&x=1&token=***&tokenx=2");
  EXPECT_EQ(WithoutSecrets("/wb/x.php?up&_r=0.5"), "/wb/x.php?up&_r=0.5");
  struct Case {
    const char* target;
    const char* shown;
  };
  for (const Case& c : {
           Case{"/upload?TOKEN=abc", "/upload?TOKEN=***"},
           Case{"/upload?%74oken=abc&x=1", "/upload?%74oken=***&x=1"},
           Case{"/upload?%54%6f%4B%65%4e=abc", "/upload?%54%6f%4B%65%4e=***"},
           Case{"/upload?x;token=abc&y", "/upload?x;token=***&y"},
           Case{"/upload?token%3Dabc", "/upload?token%3D***"},
           Case{"/upload?token%3dabc&token=def", "/upload?token%3d***&token=***"},
           Case{"/upload?up%26token=abc", "/upload?up%26token=***"},
           Case{"/upload?token =abc", "/upload?token =***"},
           Case{"/upload?token+%20=abc", "/upload?token+%20=***"},
           Case{"/upload?token=", "/upload?token=***"},
           Case{"/upload?access_token=abc", "/upload?access_token=***"},
           Case{"/upload?Authorization=Bearer%20abc", "/upload?Authorization=***"},
           Case{"/upload;token=abc", "/upload;token=***"},
           Case{"/upload?a=1#token=abc", "/upload?a=1#token=***"},
           Case{"/upload?%2574oken=abc&x=1", "/upload?***"},
           Case{"/up%2574oken=abc?x=1", "***"},
           Case{"/upload?tokens=abc&tok=en&token", "/upload?tokens=abc&tok=en&token"},
       }) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(WithoutSecrets(c.target), c.shown);
  }
  EXPECT_EQ(Printable("a\r\nb\x7f"), "a\\x0D\\x0Ab\\x7F");
}

// Connections are counted per IPv4 address, per IPv6 /64, and an IPv4
// client of a dual-stack listener as its IPv4 address.
TEST(AddressKeyTest, CountsIpv4ByAddressAndIpv6ByItsSixtyFour) {
  struct Case {
    const char* address;
    const char* key;
  };
  for (const Case& c : {
           Case{"127.0.0.1", "127.0.0.1"},
           Case{"203.0.113.7", "203.0.113.7"},
           Case{"::ffff:203.0.113.7", "203.0.113.7"},
           Case{"::ffff:127.0.0.1", "127.0.0.1"},
           Case{"2001:db8:1:2::1", "2001:db8:1:2::/64"},
           Case{"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
           Case{"2001:db8:1:2:a:b:c:d", "2001:db8:1:2::/64"},
           Case{"2001:db8:1:3::1", "2001:db8:1:3::/64"},
           Case{"2001:db8::1", "2001:db8::/64"},
           Case{"::1", "::/64"},
           Case{"fe80::1%1", "fe80::/64"},
           Case{"fe80::2", "fe80::/64"},
       }) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(AddressKey(boost::asio::ip::make_address(c.address)), c.key);
  }
  // Two addresses of one /64 share a count; neighbouring /64s do not.
  EXPECT_EQ(AddressKey(boost::asio::ip::make_address("2001:db8:0:1:1::")),
            AddressKey(boost::asio::ip::make_address("2001:db8:0:1:2::")));
  EXPECT_NE(AddressKey(boost::asio::ip::make_address("2001:db8:0:1::")),
            AddressKey(boost::asio::ip::make_address("2001:db8:0:2::")));
}

}  // namespace
}  // namespace velmora::host
