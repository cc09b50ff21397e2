#include <gtest/gtest.h>

#include <string>

#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

constexpr const char* kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Xorb; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// The exact bytes of one upload: the two lines of the upload headers, then
// only the default lines they lack, the default agent, and the picture's
// bytes as they are, zero bytes and CR LF included.
TEST(UploadImageOnTheWire, PostsThePictureWithItsHeaderLinesInOrder) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"f00.png"})")});
  const UploadEndpoint endpoint{Text(server.origin()), "pics.example"};
  const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  ByteSet bytes(picture.begin(), picture.end());

  EXPECT_EQ(UploadImage(bytes, endpoint), "https://pics.example/large/f00.png");

  const std::string completed = "Content-Type: image/png\r\nReferer: http://" + server.origin() +
                                "/wb/\r\nAccept: */*\r\nAccept-Language: zh-cn";
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            ExpectedRequest("POST", "/wb/x.php?up&_r=0.550335450346102", server.origin(),
                            kDefaultAgent, completed, picture));
}

TEST(UploadImageOnTheWire, AnEmptyPictureIsStillPostedWithAnEmptyBody) {
  ScriptedServer server({HttpReply("HTTP/1.1 400 Bad Request", {}, R"({"error":"empty"})")});
  const UploadEndpoint endpoint{Text(server.origin()), "pics.example"};
  ByteSet nothing;

  EXPECT_EQ(UploadImage(nothing, endpoint), "https://pics.example/large/");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
