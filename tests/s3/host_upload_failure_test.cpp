// Uploads to a host on a bucket that go wrong: cut off by the client or by
// the host's death, refused by the gateway for the host's keys, or held by a
// store that never answers. None of them leaves an object, and the keys
// never show in the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_host.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/curl_client.h"
#include "tests/support/file_bytes.h"
#include "tests/support/poll_until.h"
#include "tests/support/raw_connection.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/scripted_server.h"

namespace velmora::testing {
namespace {

constexpr std::size_t kPicture = 2 * 1024 * 1024;
constexpr std::size_t kSent = 512 * 1024;

// Sends a head that declares the whole picture, then only its first part.
RawConnection HalfUpload(const HostProcess& host, const std::string& picture) {
  RawConnection connection(host.uploadHost());
  const std::string head =
      "POST /wb/x.php?up HTTP/1.1\r\nHost: " + host.uploadHost() +
      "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(picture.size()) +
      "\r\n\r\n";
  if (!connection.send(head + picture.substr(0, kSent))) {
    throw std::runtime_error("the host closed the connection early");
  }
  return connection;
}

bool WaitForEmpty(const std::filesystem::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FilesIn(folder).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(S3CutOffUploadTest, AClientGoneMidUploadLeavesNoObject) {
  StoreOnCluster store;
  const auto host = store.startHost();
  const std::string picture = SamplePng(80, kPicture);
  {
    RawConnection client = HalfUpload(*host, picture);
    ASSERT_TRUE(PollUntil(
        [&] { return ProcessHoldsFileIn(host->pid(), host->dataDir() / "incoming", kSent); },
        std::chrono::seconds(20)))
        << host->log();
  }
  // The spooled part is let go of, and no file of it stays in the folder.
  EXPECT_TRUE(
      PollUntil([&] { return !ProcessHoldsFileIn(host->pid(), host->dataDir() / "incoming", 0); },
                std::chrono::seconds(20)));
  EXPECT_TRUE(WaitForEmpty(host->dataDir() / "incoming")) << host->log();
  EXPECT_EQ(store.keys(), std::vector<std::string>{});
  // The host goes on: the same picture whole is stored as usual.
  const CurlReply uploaded = Upload(host->uploadHost(), picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << host->log();
  EXPECT_EQ(store.keys(), std::vector<std::string>{FirstQuotedValue(uploaded.body)});
}

TEST(S3CutOffUploadTest, AHostKilledMidUploadLeavesNoObject) {
  StoreOnCluster store;
  TempDir data;
  std::vector<std::string> args = store.hostArgs();
  {
    HostProcess host({.dataDir = data.path(), .extraArgs = args});
    RawConnection client = HalfUpload(host, SamplePng(81, kPicture));
    ASSERT_TRUE(
        PollUntil([&] { return ProcessHoldsFileIn(host.pid(), data.path() / "incoming", kSent); },
                  std::chrono::seconds(20)))
        << host.log();
    kill(host.pid(), SIGKILL);
    EXPECT_EQ(host.stop(), 128 + SIGKILL);
  }
  EXPECT_EQ(store.keys(), std::vector<std::string>{});
  // What the killed host left in its spool goes when the next one starts.
  HostProcess restarted({.dataDir = data.path(), .extraArgs = args});
  EXPECT_EQ(FilesIn(data.path() / "incoming"), std::vector<std::string>{});
  EXPECT_EQ(store.keys(), std::vector<std::string>{});
}

TEST(S3HungStoreTest, AnUploadToAStoreThatNeverAnswersGets503BeforeTheAnswerDeadline) {
  // A store that takes the request and never answers, as a gateway that
  // hangs does; its retries must not outlast what the client waits for.
  ScriptedServer hungStore([](ScriptedConnection& connection) {
    if (connection.readRequest()) connection.waitForPeerClose();
  });
  StoreOnCluster store;
  std::vector<std::string> args = store.hostArgs();
  args[3] = "http://" + hungStore.origin();  // the value of --s3-endpoint
  args.insert(args.end(), {"--answer-timeout", "8s"});
  HostProcess host({.extraArgs = args});
  const std::string picture = SamplePng(84);
  const auto start = std::chrono::steady_clock::now();
  const CurlReply uploaded = Upload(host.uploadHost(), picture);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::cout << "[ figures  ] a hung store's upload answered after " << took.count() << " ms\n";
  // Without a status line the client would not know to come back.
  ASSERT_EQ(uploaded.code, CURLE_OK) << uploaded.error << host.log();
  EXPECT_EQ(uploaded.status, 503) << uploaded.body;
  EXPECT_EQ(FieldOf(uploaded.head, "Retry-After"), "5") << uploaded.head;
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_TRUE(WaitForEmpty(host.dataDir() / "incoming")) << host.log();

  // The store may have kept the picture after all: the next upload of it,
  // to the working store, succeeds and leaves one object.
  TempDir dir;
  const auto file = WriteFile(dir.path() / "picture.png", picture);
  const std::string id = Sha256Hex(picture) + ".png";
  ASSERT_TRUE(PutObject(store.client(), id, file, "image/png"));
  const auto working = store.startHost();
  const CurlReply again = Upload(working->uploadHost(), picture);
  ASSERT_EQ(again.status, 200) << again.body << working->log();
  EXPECT_EQ(FirstQuotedValue(again.body), id);
  EXPECT_EQ(store.keys(), std::vector<std::string>{id});
}

TEST(S3CredentialsTest, WrongKeysFailTheUploadClearlyAndNeverShowTheSecret) {
  StoreOnCluster store;
  const std::string wrongSecret = "Wrong" + store.secretKey().substr(5);
  HostProcess host({.extraArgs = store.hostArgs(false, wrongSecret)});
  const std::string picture = SamplePng(82);
  const std::string id = Sha256Hex(picture) + ".png";
  const CurlReply uploaded = Upload(host.uploadHost(), picture);
  ASSERT_EQ(uploaded.code, CURLE_OK) << uploaded.error;
  EXPECT_EQ(uploaded.status, 502);
  EXPECT_EQ(uploaded.contentType, "application/json");
  EXPECT_NE(uploaded.body.find("\"error\": \"the picture store refused the host"),
            std::string::npos)
      << uploaded.body;
  EXPECT_EQ(store.keys(), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(host.dataDir() / "incoming"), std::vector<std::string>{});

  host.stop();
  const std::string log = host.log();
  EXPECT_NE(log.find("upload not stored: S3 PUT " + id), std::string::npos) << log;
  EXPECT_NE(log.find("refused by the store, HTTP 403 SignatureDoesNotMatch"), std::string::npos)
      << log;
  EXPECT_NE(log.find("check the access key, the secret key"), std::string::npos) << log;
  for (const std::string& secret : {wrongSecret, store.secretKey()}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "a secret key is in the log";
    EXPECT_EQ(uploaded.body.find(secret), std::string::npos);
  }
}

TEST(S3CredentialsTest, KeysComeFromTheEnvironmentWithoutAFile) {
  StoreOnCluster store;
  std::vector<std::string> args = store.hostArgs();
  // Drop --s3-credentials FILE: the keys then come from the environment,
  // which the host inherits from this test.
  args.resize(args.size() - 2);
  setenv("AWS_ACCESS_KEY_ID", store.accessKey().c_str(), 1);
  setenv("AWS_SECRET_ACCESS_KEY", store.secretKey().c_str(), 1);
  HostProcess host({.extraArgs = args});
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  const CurlReply uploaded = Upload(host.uploadHost(), SamplePng(83));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << host.log();
  EXPECT_EQ(store.keys(), std::vector<std::string>{FirstQuotedValue(uploaded.body)});
}

TEST(S3CredentialsTest, NoKeysAnywhereStopsTheHostAtStart) {
  StoreOnCluster store;
  std::vector<std::string> args{"--upload", "127.0.0.1:0", "--pictures", "localhost:0"};
  TempDir data;
  args.insert(args.end(), {"--data", data.path().string()});
  std::vector<std::string> s3 = store.hostArgs();
  s3.resize(s3.size() - 2);
  args.insert(args.end(), s3.begin(), s3.end());
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  const HostRun run = RunHostToCompletion(args);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmora::testing
