// Uploads through ShareX custom uploaders to a loopback server that answers
// as real hosts do: what goes on the wire is what the file asks for, and the
// link is what its URL expression finds in the reply.
#include "upload/custom_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

CustomUploader ReadFile(std::string json, const std::string& origin) {
  for (std::size_t at; (at = json.find("ORIGIN")) != std::string::npos;)
    json.replace(at, 6, origin);
  auto read = ReadSxcu(json);
  if (auto* problem = std::get_if<SxcuProblem>(&read)) {
    ADD_FAILURE() << problem->field << ": " << problem->why;
    return {};
  }
  return std::get<CustomUploader>(std::move(read));
}

const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR--boundary?\r\n--", 32);

ByteView Bytes(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct Part {
  std::string head;
  std::string body;
};

// The parts of a multipart/form-data request, by field name.
std::map<std::string, Part> FormParts(const std::string& request) {
  const std::string type = HeaderValue(request, "Content-Type");
  const std::string marker = "boundary=";
  EXPECT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  const std::string boundary = "--" + type.substr(type.find(marker) + marker.size());
  const std::string body = BodyOf(request);
  std::map<std::string, Part> parts;
  EXPECT_TRUE(body.starts_with(boundary + "\r\n"));
  EXPECT_TRUE(body.ends_with("\r\n" + boundary + "--\r\n"));
  std::size_t at = boundary.size() + 2;
  for (;;) {
    const std::size_t end = body.find("\r\n" + boundary, at);
    if (end == std::string::npos) break;
    const std::string part = body.substr(at, end - at);
    const std::size_t split = part.find("\r\n\r\n");
    Part parsed{part.substr(0, split), part.substr(split + 4)};
    const std::size_t name = parsed.head.find("name=\"") + 6;
    parts[parsed.head.substr(name, parsed.head.find('"', name) - name)] = parsed;
    at = end + 2 + boundary.size() + 2;
  }
  return parts;
}

TEST(CustomUpload, SendsTheFormTheFileAsksFor) {
  ScriptedServer server({HttpReply(
      "HTTP/1.1 200 OK", {"Content-Type: application/json"},
      R"({"data":{"links":[{"url":"https://i.example/p/a1.png"}],"del":"https://i.example/d/a1"}})")});
  const CustomUploader uploader = ReadFile(R"({
    "Version": "16.0.1", "Name": "nested", "RequestURL": "http://ORIGIN/api/v1/upload?k=a b",
    "Parameters": {"name": "{filename}", "plus": "1+1=2"},
    "Headers": {"Authorization": "Client-ID 12ab", "X-File": "{filename}",
                "Content-Type": "text/plain"},
    "Body": "MultipartFormData", "FileFormName": "image",
    "Arguments": {"album": "\"holiday\" 2026", "type": "file"},
    "URL": "{json:data.links[0].url}", "DeletionURL": "{json:data.del}"
  })",
                                           server.origin());
  const UploadOutcome outcome =
      UploadToCustom(uploader, {Bytes(kPicture), Text("my shot.PNG")}, {});

  EXPECT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link, "https://i.example/p/a1.png");
  EXPECT_EQ(outcome.deletion, "https://i.example/d/a1");
  EXPECT_EQ(outcome.destination, "nested");
  EXPECT_EQ(outcome.status, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.substr(0, request.find("\r\n")),
            "POST /api/v1/upload?k=a%20b&name=my%20shot.PNG&plus=1%2B1%3D2 HTTP/1.1");
  EXPECT_EQ(HeaderValue(request, "Authorization"), "Client-ID 12ab");
  EXPECT_EQ(HeaderValue(request, "X-File"), "my shot.PNG");
  const auto parts = FormParts(request);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts.at("album").body, "\"holiday\" 2026");
  EXPECT_EQ(parts.at("type").body, "file");
  EXPECT_EQ(parts.at("image").head,
            "Content-Disposition: form-data; name=\"image\"; filename=\"my shot.PNG\"\r\n"
            "Content-Type: image/png");
  EXPECT_EQ(parts.at("image").body, kPicture);
}

TEST(CustomUpload, PutsThePictureAsTheWholeBody) {
  ScriptedServer server({HttpReply("HTTP/1.1 201 Created", {}, "  https://i.example/raw.jpg\n")});
  const CustomUploader uploader = ReadFile(
      R"({"RequestMethod":"PUT","RequestURL":"http://ORIGIN/put/{filename}","Body":"Binary"})",
      server.origin());
  const UploadOutcome outcome = UploadToCustom(uploader, {Bytes(kPicture), Text("a b.jpeg")}, {});

  EXPECT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link, "https://i.example/raw.jpg");  // the whole body, trimmed
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with("PUT /put/a%20b.jpeg HTTP/1.1\r\n")) << request;
  EXPECT_EQ(HeaderValue(request, "Content-Type"), "image/jpeg");
  EXPECT_EQ(BodyOf(request), kPicture);
}

struct ReplyCase {
  const char* name;
  const char* fields;  // the .sxcu's reply fields, inside the object
  std::vector<std::string> replies;
  const char* link;  // "" for a failure
  const char* deletion;
  UploadFailure failure;
  const char* detail;  // part of the detail
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class CustomReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(CustomReplies, TheLinkIsWhatTheExpressionFinds) {
  const ReplyCase& c = GetParam();
  ScriptedServer server(c.replies);
  const CustomUploader uploader = ReadFile(
      std::string(R"({"RequestURL":"http://ORIGIN/up","FileFormName":"file",)") + c.fields + "}",
      server.origin());
  UploadLimits limits;
  limits.replyBytes = 4096;
  const UploadOutcome outcome = UploadToCustom(uploader, {Bytes(kPicture), Text("x.png")}, limits,
                                               {}, {}, [](std::chrono::seconds) { return true; });
  EXPECT_EQ(outcome.failure, c.failure) << outcome.detail;
  EXPECT_EQ(outcome.link, c.link);
  EXPECT_EQ(outcome.deletion, c.deletion);
  EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
  EXPECT_EQ(server.requests().size(), 1u);
}

const std::string kBig(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Hosts, CustomReplies,
    ::testing::Values(
        ReplyCase{"PlainTextFoundByRegex",
                  R"("URL":"{regex:Link: (\\S+)|1}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, "Done!\nLink: https://t.example/9 ok")},
                  "https://t.example/9",
                  "",
                  UploadFailure::None,
                  ""},
        ReplyCase{"LinkInAHeader",
                  R"("URL":"{header:Location}","DeletionURL":"{header:X-Delete-Url}")",
                  {HttpReply("HTTP/1.1 201 Created",
                             {"Location: https://h.example/l.png",
                              "X-Delete-Url: https://h.example/rm?k=1"},
                             "")},
                  "https://h.example/l.png",
                  "https://h.example/rm?k=1",
                  UploadFailure::None,
                  ""},
        ReplyCase{"Xml",
                  R"("URL":"{xml:/rsp/image/original}","DeletionURL":"{xml://delete/@href}")",
                  {HttpReply("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                             "<?xml version=\"1.0\"?><rsp stat=\"ok\"><image><original>"
                             "https://x.example/o.gif</original><delete href=\"https://"
                             "x.example/del/3\"/></image></rsp>")},
                  "https://x.example/o.gif",
                  "https://x.example/del/3",
                  UploadFailure::None,
                  ""},
        ReplyCase{"ErrorWithAJsonMessage",
                  R"("URL":"{json:data.url}","ErrorMessage":"{json:error.message}")",
                  {HttpReply("HTTP/1.1 400 Bad Request", {},
                             R"({"error":{"message":"File type\nnot allowed"}})")},
                  "",
                  "",
                  UploadFailure::HttpStatus,
                  "File type not allowed"},
        ReplyCase{"ErrorWithoutMessageNamesTheStatus",
                  R"("URL":"{json:data.url}")",
                  {HttpReply("HTTP/1.1 500 Internal Server Error", {}, "oops")},
                  "",
                  "",
                  UploadFailure::HttpStatus,
                  "the host answered 500"},
        ReplyCase{"SuccessStatusWithAnErrorObjectIsNoLink",
                  R"("URL":"{json:data.url}","ErrorMessage":"{json:error}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, R"({"success":false,"error":"quota"})")},
                  "",
                  "",
                  UploadFailure::NoIdentifier,
                  "no link: quota"},
        ReplyCase{"ALinkThatIsNoUrlIsNoLink",
                  R"("URL":"{json:url}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, R"j({"url":"javascript:alert(1)"})j")},
                  "",
                  "",
                  UploadFailure::NoIdentifier,
                  "no link"},
        ReplyCase{"ALinkWithASpaceIsNoLink",
                  R"("URL":"{json:url}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, R"({"url":"https://a.example/x y"})")},
                  "",
                  "",
                  UploadFailure::NoIdentifier,
                  "no link"},
        ReplyCase{"ALinkWithAControlCharacterIsNoLink",
                  R"("URL":"{json:url}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, R"({"url":"https://a.example/\u001b[2J"})")},
                  "",
                  "",
                  UploadFailure::NoIdentifier,
                  "no link"},
        ReplyCase{"AnEmptyReplyIsNoLink",
                  R"("Body":"MultipartFormData")",
                  {HttpReply("HTTP/1.1 200 OK", {}, "")},
                  "",
                  "",
                  UploadFailure::NoIdentifier,
                  "no link"},
        ReplyCase{"ADeletionUrlThatIsNoUrlIsLeftOut",
                  R"("URL":"{json:url}","DeletionURL":"{json:del}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, R"({"url":"https://a.example/1","del":"x"})")},
                  "https://a.example/1",
                  "",
                  UploadFailure::None,
                  ""},
        ReplyCase{"ARedirectIsNotFollowed",
                  R"("URL":"{json:url}")",
                  {HttpReply("HTTP/1.1 302 Found", {"Location: http://elsewhere.example/"}, "")},
                  "",
                  "",
                  UploadFailure::Redirected,
                  "302"},
        ReplyCase{"AReplyPastTheCapFails",
                  R"("URL":"{response}")",
                  {HttpReply("HTTP/1.1 200 OK", {}, kBig)},
                  "",
                  "",
                  UploadFailure::ReplyTooLarge,
                  ""},
        ReplyCase{"BusyWithoutRetryAfterIsNotRetried",
                  R"("URL":"{json:url}")",
                  {HttpReply("HTTP/1.1 429 Too Many Requests", {}, "slow down"),
                   HttpReply("HTTP/1.1 200 OK", {}, R"({"url":"https://a.example/1"})")},
                  "",
                  "",
                  UploadFailure::HttpStatus,
                  "429"},
        ReplyCase{"AWaitPastTheDeadlineIsNotWaited",
                  R"("URL":"{json:url}")",
                  {HttpReply("HTTP/1.1 503 Service Unavailable", {"Retry-After: 121"}, ""),
                   HttpReply("HTTP/1.1 200 OK", {}, R"({"url":"https://a.example/1"})")},
                  "",
                  "",
                  UploadFailure::HttpStatus,
                  "wait 121 s"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Waits {
  std::vector<long> asked;
  bool goOn = true;
  RetryWait wait() {
    return [this](std::chrono::seconds delay) {
      asked.push_back(delay.count());
      return goOn;
    };
  }
};

const char* kJsonUploader =
    R"({"RequestURL":"http://ORIGIN/up","FileFormName":"file","URL":"{json:url}"})";

TEST(CustomUploadRetry, ABusyHostIsAskedAgainAfterTheWaitItNames) {
  ScriptedServer server({HttpReply("HTTP/1.1 429 Too Many Requests", {"Retry-After: 7"}, ""),
                         HttpReply("HTTP/1.1 200 OK", {}, R"({"url":"https://a.example/2"})")});
  Waits waits;
  const UploadOutcome outcome =
      UploadToCustom(ReadFile(kJsonUploader, server.origin()), {Bytes(kPicture), Text("x.png")}, {},
                     {}, {}, waits.wait());
  EXPECT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link, "https://a.example/2");
  EXPECT_EQ(waits.asked, std::vector<long>{7});
  ASSERT_EQ(server.requests().size(), 2u);
  // The same picture both times.
  EXPECT_EQ(FormParts(server.requests()[1]).at("file").body, kPicture);
}

TEST(CustomUploadRetry, AtMostTwiceThenTheStatusIsTheCause) {
  ScriptedServer server({HttpReply("HTTP/1.1 503 Service Unavailable", {"Retry-After: 2"}, "")});
  Waits waits;
  const UploadOutcome outcome =
      UploadToCustom(ReadFile(kJsonUploader, server.origin()), {Bytes(kPicture), Text("x.png")}, {},
                     {}, {}, waits.wait());
  EXPECT_EQ(outcome.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(outcome.status, 503);
  EXPECT_NE(outcome.detail.find("the host answered 503"), std::string::npos) << outcome.detail;
  EXPECT_EQ(outcome.link, "");
  EXPECT_EQ(waits.asked, (std::vector<long>{2, 2}));
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(CustomUploadRetry, WaitsTogetherStayWithinTheReplyDeadline) {
  ScriptedServer server({HttpReply("HTTP/1.1 429 Too Many Requests", {"Retry-After: 6"}, "")});
  Waits waits;
  UploadLimits limits;
  limits.replySeconds = 10;
  const UploadOutcome outcome =
      UploadToCustom(ReadFile(kJsonUploader, server.origin()), {Bytes(kPicture), Text("x.png")},
                     limits, {}, {}, waits.wait());
  EXPECT_EQ(outcome.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(waits.asked, std::vector<long>{6});
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CustomUploadRetry, AStopDuringTheWaitEndsTheUpload) {
  ScriptedServer server({HttpReply("HTTP/1.1 429 Too Many Requests", {"Retry-After: 1"}, "")});
  Waits waits;
  waits.goOn = false;
  const UploadOutcome outcome =
      UploadToCustom(ReadFile(kJsonUploader, server.origin()), {Bytes(kPicture), Text("x.png")}, {},
                     {}, {}, waits.wait());
  EXPECT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.detail, "no longer wanted");
  EXPECT_EQ(server.requests().size(), 1u);
}

// Without a wait of the caller's, the wait is real but asks whether the
// upload is still wanted, so a stop ends it long before the 60 s.
TEST(CustomUploadRetry, TheDefaultWaitHearsAStop) {
  int attempts = 0;
  int asked = 0;
  RetryLimits limits;
  limits.stillWanted = [&asked] { return ++asked < 3; };
  const UploadOutcome outcome = WithRetryAfter(
      [&attempts](HttpExchange& exchange) {
        ++attempts;
        exchange.status = 429;
        exchange.rawReplyHeaders = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\n\r\n";
        UploadOutcome busy;
        busy.failure = UploadFailure::HttpStatus;
        busy.status = 429;
        return busy;
      },
      limits);
  EXPECT_EQ(outcome.detail, "no longer wanted");
  EXPECT_EQ(outcome.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(asked, 3);
}

TEST(CustomUpload, ARequestFieldThatCannotBeMadeFailsBeforeSending) {
  ScriptedServer server;
  CustomUploader uploader = ReadFile(kJsonUploader, server.origin());
  uploader.headers = {{"X", "{filename}"}};
  const UploadOutcome outcome =
      UploadToCustom(uploader, {Bytes(kPicture), Text("a\r\nInjected: yes")}, {});
  EXPECT_EQ(outcome.failure, UploadFailure::Internal);
  EXPECT_EQ(outcome.detail, "Headers.X: the value holds a line break");
  EXPECT_TRUE(server.requests().empty());
}

TEST(CustomUpload, NothingListeningIsATransportFailure) {
  std::string origin;
  {
    ScriptedServer gone;
    origin = gone.origin();
  }
  const UploadOutcome outcome =
      UploadToCustom(ReadFile(kJsonUploader, origin), {Bytes(kPicture), Text("x.png")}, {});
  EXPECT_EQ(outcome.failure, UploadFailure::ConnectionRefused) << outcome.detail;
  EXPECT_EQ(outcome.link, "");
}

}  // namespace
}  // namespace velmora::testing
