// Custom uploaders post multipart/form-data: real clients (curl -F, Python's
// http.client) and hand-written forms all store the first file part, and
// the reply names it with "id" first and a full "url".

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/curl_client.h"
#include "tests/support/raw_connection.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"

namespace velmora::testing {
namespace {

// The curl program, as a user runs it.
const std::filesystem::path kCurl = "/usr/bin/curl";

// Python's own HTTP client, posting a form it builds itself.
constexpr const char* kPythonClient = R"(
import http.client, sys, uuid
host, path, field, file = sys.argv[1:5]
data = open(file, 'rb').read()
boundary = uuid.uuid4().hex
body = (b'--' + boundary.encode() + b'\r\n'
        b'Content-Disposition: form-data; name="' + field.encode() + b'"; filename="shot.png"\r\n'
        b'Content-Type: image/png\r\n\r\n' + data + b'\r\n--' + boundary.encode() + b'--\r\n')
connection = http.client.HTTPConnection(host, timeout=60)
connection.request('POST', path, body, {'Content-Type': 'multipart/form-data; boundary=' + boundary})
reply = connection.getresponse()
sys.stdout.write(str(reply.status) + '\n' + reply.read().decode())
)";

// Debian's, whatever else the PATH offers.
const std::filesystem::path kPython = "/usr/bin/python3";

class MultipartUploadTest : public ::testing::Test {
 protected:
  // Checks a reply to an upload of `picture` and returns its identifier.
  std::string ExpectStored(const std::string& body, const std::string& picture) {
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    EXPECT_TRUE(reply.is_object()) << body;
    if (!reply.is_object()) return "";
    const std::string id = Sha256Hex(picture) + ".png";
    // The desktop client takes the first quoted value as the identifier.
    EXPECT_EQ(FirstQuotedValue(body), id) << body;
    EXPECT_EQ(reply.value("size", 0u), picture.size()) << body;
    EXPECT_EQ(reply.value("url", ""), "https://" + host_.pictureHost() + "/large/" + id) << body;
    EXPECT_TRUE(ReadFile(host_.dataDir() / "pictures" / id) == picture);
    return id;
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto path = files_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::string PostForm(const std::string& boundary, const std::string& body,
                       const std::string& path = "/upload") {
    RawConnection connection(host_.uploadHost());
    connection.send("POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                    "Content-Type: multipart/form-data; boundary=" + boundary +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return connection.readAll();
  }

  HostProcess host_;
  TempDir files_;
};

TEST_F(MultipartUploadTest, CurlDashFOnBothPaths) {
  for (const char* path : {"/upload", "/wb/x.php"}) {
    for (const char* field : {"file", "image"}) {
      SCOPED_TRACE(std::string(path) + " " + field);
      const std::string picture = SamplePng(60 + (path[1] == 'u') * 2 + (field[0] == 'i'), 300000);
      const std::string file = WriteFile("shot.png", picture);
      const ProgramRun run = RunProgram(
          kCurl, {"-sS", "--max-time", "60", "-F", "title=holiday", "-F",
                   std::string(field) + "=@" + file + ";type=image/png",
                   "http://" + host_.uploadHost() + path});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      ExpectStored(run.out, picture);
    }
  }
}

TEST_F(MultipartUploadTest, PythonHttpClient) {
  const std::string picture = SamplePng(64, 70000);
  const std::string file = WriteFile("shot.png", picture);
  const ProgramRun run =
      RunProgram(kPython, {"-c", kPythonClient, host_.uploadHost(), "/upload", "image", file});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with("200\n")) << run.out;
  ExpectStored(run.out.substr(4), picture);
}

TEST_F(MultipartUploadTest, HandWrittenFormWithSeveralPartsAndTheBoundaryInTheData) {
  const std::string boundary = "----velmora7MA4YWxkTrZu0gW";
  // Picture data holding the boundary text every way but as a delimiter.
  std::string inside = SamplePng(65, 2000);
  inside += "--" + boundary + "x";
  inside += "\r\n--" + boundary.substr(0, boundary.size() - 1);
  inside += "\n--" + boundary + "\r\n";
  inside += "\r--" + boundary;
  inside += SamplePng(66, 500).substr(8);
  const std::string picture = SamplePngCarrying(67, inside);
  const std::string body =
      "preamble, ignored\r\n"
      "--" + boundary + "\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
      "no file name here\r\n"
      "--" + boundary + "\r\n"
      "Content-Disposition: form-data; name=\"notes\"\r\nContent-Type: text/plain\r\n\r\n"
      "--" + boundary + " in a text field\r\n"
      "--" + boundary + "  \r\n"
      "Content-Disposition: form-data; name=\"upload\"; filename=\"a \\\"b\\\".png\"\r\n"
      "Content-Type: image/png\r\n\r\n" + picture + "\r\n"
      "--" + boundary + "\r\n"
      "Content-Disposition: form-data; name=\"second\"; filename=\"other.png\"\r\n\r\n" +
      SamplePng(67, 300) + "\r\n"
      "--" + boundary + "--\r\nepilogue, ignored";
  const std::string reply = PostForm(boundary, body);
  ASSERT_EQ(StatusOf(reply), 200) << reply;
  const std::string id = ExpectStored(reply.substr(reply.find("\r\n\r\n") + 4), picture);
  // Only the first file part is kept.
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{id});
}

TEST_F(MultipartUploadTest, PartWithoutFileNameButAPictureTypeCounts) {
  const std::string picture = SamplePng(68, 900);
  const std::string reply =
      PostForm("b0undary", "--b0undary\r\nContent-Disposition: form-data; name=\"image\"\r\n"
                           "Content-Type: image/png\r\n\r\n" +
                               picture + "\r\n--b0undary--\r\n");
  ASSERT_EQ(StatusOf(reply), 200) << reply;
  ExpectStored(reply.substr(reply.find("\r\n\r\n") + 4), picture);
}

struct BadForm {
  std::string name;
  std::string body;  // boundary "b0undary"
  int status;
};

void PrintTo(const BadForm& form, std::ostream* out) { *out << form.name; }

class BadFormTest : public MultipartUploadTest, public ::testing::WithParamInterface<BadForm> {};

TEST_P(BadFormTest, RefusedWithJsonAndNothingStored) {
  const std::string reply = PostForm("b0undary", GetParam().body);
  EXPECT_EQ(StatusOf(reply), GetParam().status) << reply;
  const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  EXPECT_TRUE(body.starts_with("{\"error\": \"")) << reply;
  EXPECT_EQ(FirstQuotedValue(body), "");
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{});
}

const std::string kTextPart =
    "--b0undary\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, BadFormTest,
    ::testing::Values(
        BadForm{"OnlyFieldsWithoutFileNames", kTextPart + "--b0undary--\r\n", 400},
        BadForm{"FilePartNotAPicture",
                kTextPart +
                    "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
                    "filename=\"a.png\"\r\n\r\n" +
                    std::string(5000, 'x') + "\r\n--b0undary--\r\n",
                415},
        BadForm{"EmptyFilePart",
                "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
                "filename=\"a.png\"\r\n\r\n\r\n--b0undary--\r\n",
                400},
        BadForm{"NoClosingDelimiter",
                "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
                "filename=\"a.png\"\r\n\r\n" +
                    SamplePng(69, 500),
                400},
        BadForm{"GarbageAfterDelimiter", "--b0undaryXX\r\n\r\n" + SamplePng(70, 500), 400}),
    [](const auto& info) { return info.param.name; });

TEST(MultipartLimitTest, FilePartOverTheLimitIs413) {
  HostProcess host({.extraArgs = {"--max-size", "4096"}});
  TempDir files;
  const auto file = files.path() / "big.png";
  std::ofstream(file, std::ios::binary) << SamplePng(71, 4097);
  const ProgramRun run = RunProgram(kCurl, {"-sS", "--max-time", "60", "-o", "/dev/null", "-w",
                                             "%{http_code}", "-F", "file=@" + file.string(),
                                             "http://" + host.uploadHost() + "/upload"});
  EXPECT_EQ(run.out, "413") << run.err;
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"), std::vector<std::string>{});
}

TEST(PublicUrlTest, LinksUseThePublicBase) {
  HostProcess host({.extraArgs = {"--public-url", "https://pics.example.org/"}});
  const std::string picture = SamplePng(72);
  const CurlReply reply = Upload(host.uploadHost(), picture);
  ASSERT_EQ(reply.status, 200);
  const nlohmann::json json = nlohmann::json::parse(reply.body);
  EXPECT_EQ(json.value("url", ""),
            "https://pics.example.org/large/" + Sha256Hex(picture) + ".png");
  EXPECT_TRUE(reply.body.starts_with("{\"id\":\"")) << reply.body;
}

}  // namespace
}  // namespace velmora::testing
