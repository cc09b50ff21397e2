// velmora-host with --store s3://...: pictures go in over plain HTTP, land
// in the bucket as objects named by their identifiers, and come back byte
// for byte over HTTPS, streamed from the gateway.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_host.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/curl_client.h"
#include "tests/support/poll_until.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/scripted_server.h"
#include "tests/support/served_picture.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

class S3HostTest : public ::testing::Test {
 protected:
  StoreOnCluster store_;
  std::unique_ptr<HostProcess> host_ = store_.startHost();
};

class S3HostFormatTest : public S3HostTest, public ::testing::WithParamInterface<SamplePicture> {};

TEST_P(S3HostFormatTest, StoresAnObjectUnderTheIdAndServesItBack) {
  const SamplePicture& picture = GetParam();
  const CurlReply uploaded = Upload(host_->uploadHost(), picture.bytes);
  ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body << host_->log();
  const std::string id = FirstQuotedValue(uploaded.body);
  EXPECT_EQ(id, Sha256Hex(picture.bytes) + "." + picture.extension);

  EXPECT_EQ(store_.keys(), std::vector<std::string>{id});
  const S3Result<std::optional<S3ObjectInfo>> object = store_.client().HeadObject(id);
  ASSERT_TRUE(object && object.value()) << host_->log();
  EXPECT_EQ(object.value()->contentType, picture.mimeType);
  EXPECT_EQ(object.value()->size, picture.bytes.size());

  ExpectServesPicture(*host_, id, picture);
  // Nothing of the upload stays on the host's disk.
  EXPECT_EQ(FilesIn(host_->dataDir() / "incoming"), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(host_->dataDir() / "pictures"));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, S3HostFormatTest,
                         ::testing::ValuesIn(SamplesOfEveryFormat(17)),
                         [](const auto& info) { return info.param.name; });

TEST_F(S3HostTest, ALargePictureStreamsThroughWholeAndInOrder) {
  // Many times what waits between the gateway and the client at once.
  const std::string picture = SamplePng(40, 9 * 1024 * 1024 + 7);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked upload" : "upload with length");
    const CurlReply uploaded = Perform(
        {.url = "http://" + host_->uploadHost() + "/upload", .body = &picture, .chunked = chunked});
    ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body << host_->log();
    const CurlReply fetched = FetchPicture(*host_, FirstQuotedValue(uploaded.body));
    ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
    EXPECT_EQ(fetched.contentLength, static_cast<curl_off_t>(picture.size()));
    EXPECT_TRUE(fetched.body == picture) << "the served bytes differ";
  }
}

// The resident memory of a process, in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// A client that reads the first bytes of a picture, then stops reading for
// a while (time for a host without backpressure to take the whole picture
// from the gateway into memory), reports the host's resident memory, and
// then reads the rest. Prints "<KiB while stalled> <bytes> <sha256>".
constexpr const char* kStallingClient = R"PY(
import hashlib, socket, ssl, sys, time
host, port, path, ca, pid = sys.argv[1:6]
def resident():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
raw = socket.create_connection(("127.0.0.1", int(port)))
tls = ssl.create_default_context(cafile=ca).wrap_socket(raw, server_hostname=host)
tls.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
head = b""
while b"\r\n\r\n" not in head:
    head += tls.recv(65536)
time.sleep(3)
stalled = resident()
body = head[head.index(b"\r\n\r\n") + 4:]
digest, size = hashlib.sha256(body), len(body)
while True:
    piece = tls.recv(1 << 20)
    if not piece:
        break
    digest.update(piece)
    size += len(piece)
print(stalled, size, digest.hexdigest())
)PY";

TEST(S3HostStreamTest, ASlowClientHoldsTheGatewayBackNotTheHostsMemory) {
  StoreOnCluster store;
  const auto host = store.startHost({"--max-size", std::to_string(64 << 20)});
  const std::string picture = SamplePng(42, 48 << 20);
  const CurlReply uploaded = Upload(host->uploadHost(), picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << host->log();
  const std::string id = FirstQuotedValue(uploaded.body);

  const long before = ResidentKiB(host->pid());
  const std::string& authority = host->pictureHost();
  const auto colon = authority.rfind(':');
  const ProgramRun run =
      RunProgram("/usr/bin/python3",
                 {"-c", kStallingClient, authority.substr(0, colon), authority.substr(colon + 1),
                  "/large/" + id, host->caFile().string(), std::to_string(host->pid())});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream out(run.out);
  long stalled = 0;
  std::size_t size = 0;
  std::string hash;
  out >> stalled >> size >> hash;
  EXPECT_EQ(size, picture.size());
  EXPECT_EQ(hash, Sha256Hex(picture)) << "the served bytes differ";
  // A few pieces in flight, never a good part of the 48 MiB picture.
  EXPECT_LT(stalled - before, 16 * 1024)
      << "KiB before " << before << ", while stalled " << stalled;
}

TEST(S3HostStreamTest, AStoreThatBreaksOffNeverServesAWholeLookingPicture) {
  // A store that announces a large picture, sends part of it and hangs up,
  // the cut falling between two of the pieces a connection sends.
  constexpr std::size_t kAnnounced = 1 << 20;
  const std::string sent = SamplePng(43, 300 * 1024 + 5);
  ScriptedServer brokenStore([&sent](ScriptedConnection& connection) {
    // The host first lists the picture's records: it has none, so it is
    // served (as a picture stored before records were kept).
    std::optional<std::string> request;
    while ((request = connection.readRequest()) &&
           request->find("list-type=2") != std::string::npos) {
      const std::string empty =
          "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>false</IsTruncated>"
          "</ListBucketResult>";
      (void)connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                            std::to_string(empty.size()) + "\r\n\r\n" + empty);
    }
    if (!request) return;
    (void)connection.send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          std::to_string(kAnnounced) + "\r\n\r\n" + sent);
  });
  StoreOnCluster store;
  std::vector<std::string> args = store.hostArgs();
  args[3] = "http://" + brokenStore.origin();  // the value of --s3-endpoint
  HostProcess host(HostProcess::Options{.extraArgs = args});

  const CurlReply fetched = FetchPicture(host, Sha256Hex("announced") + ".png");
  EXPECT_NE(fetched.code, CURLE_OK) << "a cut picture was served as complete";
  EXPECT_LT(fetched.body.size(), kAnnounced);
  EXPECT_EQ(fetched.body, sent.substr(0, fetched.body.size())) << "the served bytes differ";
  EXPECT_NE(host.log().find("broke off"), std::string::npos) << host.log();
}

// Clients that ask for a picture, read a little of it and hang up, one
// after the other; then, given a path, one that asks and stops reading
// until a file appears there.
constexpr const char* kLeavingClients = R"PY(
import os, socket, ssl, sys, time
host, port, path, ca, leaving, release = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
context = ssl.create_default_context(cafile=ca)
def ask():
    raw = socket.create_connection(("127.0.0.1", port))
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    tls = context.wrap_socket(raw, server_hostname=host)
    tls.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
    tls.recv(4096)
    return tls
for _ in range(leaving):
    ask().close()
if release:
    held = ask()
    print("stalled", flush=True)
    while not os.path.exists(release):
        time.sleep(0.01)
)PY";

TEST(S3HostStreamTest, ClientsThatLeaveMidPictureGiveBackTheirStoreConnections) {
  StoreOnCluster store;
  const auto host = store.startHost();
  const std::string picture = SamplePng(44, 2 << 20);
  const CurlReply uploaded = Upload(host->uploadHost(), picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << host->log();
  const std::string id = FirstQuotedValue(uploaded.body);
  const std::string& authority = host->pictureHost();
  const auto colon = authority.rfind(':');

  // More than every loop's connections to the store together: a transfer
  // that outlived its client would leave none for the next one.
  const ProgramRun left =
      RunProgram("/usr/bin/python3",
                 {"-c", kLeavingClients, authority.substr(0, colon), authority.substr(colon + 1),
                  "/large/" + id, host->caFile().string(), "250", ""});
  ASSERT_EQ(left.exitCode, 0) << left.err << host->log();
  const CurlReply fetched = FetchPicture(*host, id);
  ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error << host->log();
  EXPECT_TRUE(fetched.body == picture) << "the served bytes differ";

  // A host told to stop while a transfer waits for its client ends cleanly.
  TempDir scratch;
  const auto out = scratch.path() / "out";
  const auto release = scratch.path() / "release";
  const pid_t client =
      SpawnProgram("/usr/bin/python3",
                   {"-c", kLeavingClients, authority.substr(0, colon), authority.substr(colon + 1),
                    "/large/" + id, host->caFile().string(), "0", release.string()},
                   {}, out, 2);
  ASSERT_GT(client, 0);
  const auto printed = [&out] {
    std::ifstream file(out);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_TRUE(PollUntil([&] { return printed() == "stalled\n"; })) << printed();
  EXPECT_EQ(host->stop(), 0) << host->log();
  std::ofstream(release).put('\n');
  int status = 0;
  waitpid(client, &status, 0);
  EXPECT_EQ(ExitCodeOf(status), 0);
  EXPECT_EQ(printed(), "stalled\n");
}

TEST_F(S3HostTest, APictureAlreadyThereIsNotWrittenAgain) {
  const std::string picture = SamplePng(41);
  const std::string id = Sha256Hex(picture) + ".png";
  // Another writer's object under the name: identical bytes would not show
  // whether the host wrote again, a marker does.
  TempDir dir;
  const auto marker = WriteFile(dir.path() / "marker", "written by someone else");
  ASSERT_TRUE(PutObject(store_.client(), id, marker, "application/x-marker"));

  const CurlReply uploaded = Upload(host_->uploadHost(), picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << host_->log();
  EXPECT_EQ(FirstQuotedValue(uploaded.body), id);
  EXPECT_EQ(ReadObject(store_.client(), id), "written by someone else");
  EXPECT_EQ(store_.keys(), std::vector<std::string>{id});
}

TEST_F(S3HostTest, AMissingPictureIsNotFound) {
  const std::string absent = Sha256Hex("never uploaded") + ".png";
  for (const bool headOnly : {false, true}) {
    SCOPED_TRACE(headOnly ? "HEAD" : "GET");
    for (const std::string& id : {absent, std::string("not-an-id.png")}) {
      const CurlReply reply = Perform({.url = "https://" + host_->pictureHost() + "/large/" + id,
                                       .headOnly = headOnly,
                                       .caFile = host_->caFile()});
      ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
      EXPECT_EQ(reply.status, 404) << id;
    }
  }
  EXPECT_EQ(store_.keys(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
