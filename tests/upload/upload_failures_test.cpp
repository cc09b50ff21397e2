// Every way an upload can fail is told as a failure, with its kind, and the
// link stays the bare prefix: hostile replies from the upload host, and
// files that cannot be read, which are never posted. A batch lists each
// failed file and goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "upload/upload_batch.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

UploadEndpoint EndpointAt(const std::string& origin) {
  return {Text(origin), "pictures.example", UploadLimits{1024 * 1024, 2}};
}

UploadOutcome Upload(const UploadEndpoint& endpoint) {
  ByteSet picture = {0x89, 'P', 'N', 'G', 1, 2, 3};
  return UploadWithOutcome(picture, endpoint);
}

struct ReplyCase {
  const char* name;
  std::string reply;
  UploadFailure failure;
  long status;
  std::string identifier;  // of a successful upload
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class UploadReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(UploadReply, OnlyASaneIdentifierMakesALink) {
  ScriptedServer server({GetParam().reply});
  const UploadEndpoint endpoint = EndpointAt(server.origin());
  const UploadOutcome outcome = Upload(endpoint);
  EXPECT_EQ(outcome.failure, GetParam().failure);
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_EQ(outcome.link, LinkPrefix(endpoint) + Text(GetParam().identifier));
  ByteSet again = {1};
  EXPECT_EQ(UploadImage(again, endpoint), outcome.link);  // the plain contract agrees
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UploadReply,
    ::testing::Values(
        ReplyCase{"Identifier", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"a-Z_0.9~x.png"})"),
                  UploadFailure::None, 200, "a-Z_0.9~x.png"},
        ReplyCase{"ErrorObject", HttpReply("HTTP/1.1 200 OK", {}, R"({"error":"quota exceeded"})"),
                  UploadFailure::NoIdentifier, 200, ""},
        ReplyCase{"PathAndMarkup",
                  HttpReply("HTTP/1.1 200 OK", {}, "{\"id\":\"../../../evil?x=<script>\nnext\"}"),
                  UploadFailure::NoIdentifier, 200, ""},
        ReplyCase{"Space", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"two words"})"),
                  UploadFailure::NoIdentifier, 200, ""},
        ReplyCase{"NonAscii", HttpReply("HTTP/1.1 200 OK", {}, "{\"id\":\"\xe5\x9b\xbe\"}"),
                  UploadFailure::NoIdentifier, 200, ""},
        ReplyCase{"Empty", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":""})"),
                  UploadFailure::NoIdentifier, 200, ""},
        ReplyCase{"Dot", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"."})"),
                  UploadFailure::IdentifierIsDots, 200, ""},
        ReplyCase{"DotDot", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":".."})"),
                  UploadFailure::IdentifierIsDots, 200, ""},
        ReplyCase{"ThreeDotsAreAName", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"..."})"),
                  UploadFailure::None, 200, "..."},
        ReplyCase{"DotsInAName", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"..png"})"),
                  UploadFailure::None, 200, "..png"},
        ReplyCase{"LongestIdentifier",
                  HttpReply("HTTP/1.1 200 OK", {},
                            "{\"id\":\"" + std::string(kMaxIdentifierBytes, 'a') + "\"}"),
                  UploadFailure::None, 200, std::string(kMaxIdentifierBytes, 'a')},
        ReplyCase{"OneByteTooLong",
                  HttpReply("HTTP/1.1 200 OK", {},
                            "{\"id\":\"" + std::string(kMaxIdentifierBytes + 1, 'a') + "\"}"),
                  UploadFailure::IdentifierTooLong, 200, ""},
        ReplyCase{
            "MillionBytes",
            HttpReply("HTTP/1.1 200 OK", {}, "{\"id\":\"" + std::string(1000000, 'b') + "\"}"),
            UploadFailure::IdentifierTooLong, 200, ""},
        ReplyCase{"TooLarge", HttpReply("HTTP/1.1 413 Payload Too Large", {}, R"({"id":"x"})"),
                  UploadFailure::HttpStatus, 413, ""},
        ReplyCase{"ServerError", HttpReply("HTTP/1.1 500 Oops", {}, ""), UploadFailure::HttpStatus,
                  500, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A 307 would carry the picture on to a host nobody chose: the upload stops
// there, names the status, and the second host hears nothing.
TEST(UploadRedirect, IsAFailureAndTheOtherHostGetsNothing) {
  ScriptedServer elsewhere({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"theirs.png"})")});
  ScriptedServer host({HttpReply("HTTP/1.1 307 Temporary Redirect",
                                 {"Location: http://" + elsewhere.origin() + "/wb/x.php?up"})});
  const UploadEndpoint endpoint = EndpointAt(host.origin());
  const UploadOutcome outcome = Upload(endpoint);
  EXPECT_EQ(outcome.failure, UploadFailure::Redirected);
  EXPECT_EQ(outcome.status, 307);
  EXPECT_EQ(outcome.link, LinkPrefix(endpoint));
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// The bytes before the cut hold a whole identifier, but a reply that did
// not arrive whole is no answer to go by.
TEST(UploadTransport, AReplyCutInItsBodyIsAFailure) {
  ScriptedServer server(
      AnswerOnce("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":\"abc.png\""));
  const UploadEndpoint endpoint = EndpointAt(server.origin());
  const UploadOutcome outcome = Upload(endpoint);
  EXPECT_EQ(outcome.failure, UploadFailure::ConnectionLost);
  EXPECT_EQ(outcome.link, LinkPrefix(endpoint));
}

TEST(UploadTransport, ClosedPortIsAConnectionRefused) {
  const UploadOutcome outcome = Upload(EndpointAt("127.0.0.1:" + std::to_string(UnusedPort())));
  EXPECT_EQ(outcome.failure, UploadFailure::ConnectionRefused);
  EXPECT_FALSE(outcome.detail.empty());
}

TEST(UploadTransport, AHugeReplyIsGivenUpAtTheLimit) {
  ScriptedServer server(Flood("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"id\":\""));
  const UploadOutcome outcome = Upload(EndpointAt(server.origin()));
  EXPECT_EQ(outcome.failure, UploadFailure::ReplyTooLarge);
  EXPECT_LT(server.bytesSent(), 64u * 1024 * 1024);
}

TEST(UploadTransport, ATricklingReplyTimesOut) {
  ScriptedServer server(
      Trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"id\":\"", 200ms));
  const UploadOutcome outcome = Upload(EndpointAt(server.origin()));
  EXPECT_EQ(outcome.failure, UploadFailure::TimedOut);
}

// The limits of the program's own uploads, for the record of what a user
// gets without a test's shorter ones.
TEST(UploadLimits, DefaultsAreAMebibyteAndTwoMinutes) {
  const UploadEndpoint endpoint = EndpointFromEnvironment();
  EXPECT_EQ(endpoint.limits.replyBytes, 1024u * 1024u);
  EXPECT_EQ(endpoint.limits.replySeconds, 120);
}

// Records what a batch lists.
class OutcomeView : public BatchView {
 public:
  void ShowStage(BatchStage stage, int failures) override {
    if (stage == BatchStage::Done) doneFailures = failures;
  }
  void ShowNotPicture(const Text&) override { refused = true; }
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override {
    outcomes.push_back(outcome);
    names.push_back(name);
    paths.push_back(path);
  }
  std::vector<UploadOutcome> outcomes;
  TextList names, paths;
  int doneFailures = -1;
  bool refused = false;
};

// Runs the batch on a thread of its own; the bound only ends a hang.
bool RunBatch(const TextList& files, OutcomeView& view, const PictureUploader& upload) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread([&, finished] {
    UploadBatch(files, view, upload);
    finished->set_value();
  }).detach();
  if (done.wait_for(120s) == std::future_status::ready) return true;
  ADD_FAILURE() << "the batch hung";
  std::_Exit(1);  // the detached batch still uses this frame
}

// Files that no worker may block on or crash over, between pictures with
// any bytes in their names: the odd files fail with their local cause and
// are never posted, the others are uploaded whole, and the batch ends.
TEST(UploadBatchFiles, OddFilesFailLocallyAndTheBatchGoesOn) {
  TempDir scratch;
  const fs::path dir = scratch.path();
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return Text((dir / name).string());
  };
  const Text fifo((dir / "f.png").string());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Text locked = write("locked.png", "being written");
  const int writer = open(locked.c_str(), O_RDWR);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  const Text big((dir / "big.png").string());
  {
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 40), 0);
    close(fd);
  }
  const Text oddName = write("pic\xff.png", "odd name");
  const Text twoLines = write("two\r\nlines.png", "two lines");

  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"stored.png"})")});
  const UploadEndpoint endpoint = EndpointAt(server.origin());
  OutcomeView view;
  ASSERT_TRUE(RunBatch({fifo, oddName, locked, big, twoLines}, view,
                       [&](ByteView bytes, const SendProgress&, const StillWanted&) {
                         return UploadWithOutcome(bytes, endpoint);
                       }));
  close(writer);

  ASSERT_EQ(view.outcomes.size(), 5u);
  EXPECT_EQ(view.outcomes[0].failure, UploadFailure::FileNotRegular);
  EXPECT_EQ(view.outcomes[1].failure, UploadFailure::None);
  EXPECT_EQ(view.outcomes[2].failure, UploadFailure::FileLocked);
  EXPECT_EQ(view.outcomes[3].failure, UploadFailure::FileTooLarge);
  EXPECT_EQ(view.outcomes[4].failure, UploadFailure::None);
  EXPECT_EQ(view.names[1], Text("pic\xff.png"));
  EXPECT_EQ(view.paths[4], twoLines);
  EXPECT_EQ(view.doneFailures, 3);
  const std::vector<std::string> posted = server.requests();
  ASSERT_EQ(posted.size(), 2u);  // nothing of the odd files went out
  EXPECT_TRUE(posted[0].ends_with("\r\n\r\nodd name"));
  EXPECT_TRUE(posted[1].ends_with("\r\n\r\ntwo lines"));
}

// Nothing thrown while one file is handled ends the batch.
TEST(UploadBatchFiles, WhatAnUploadThrowsBecomesThatFilesFailure) {
  TempDir scratch;
  TextList files;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    std::ofstream(scratch.path() / name) << name;
    files.push_back(Text((scratch.path() / name).string()));
  }
  int calls = 0;
  OutcomeView view;
  ASSERT_TRUE(RunBatch(files, view,
                       [&](ByteView, const SendProgress&, const StillWanted&) -> UploadOutcome {
                         ++calls;
                         if (calls == 1) throw std::bad_alloc();
                         if (calls == 2) throw std::runtime_error("broken");
                         return UploadOutcome{"https://pictures.example/large/c.png"};
                       }));
  ASSERT_EQ(view.outcomes.size(), 3u);
  EXPECT_EQ(view.outcomes[0].failure, UploadFailure::FileTooLarge);
  EXPECT_EQ(view.outcomes[1].failure, UploadFailure::Internal);
  EXPECT_EQ(view.outcomes[1].detail, "broken");
  EXPECT_FALSE(view.outcomes[2].failed());
  EXPECT_EQ(view.doneFailures, 2);
}

}  // namespace
}  // namespace velmora::testing
