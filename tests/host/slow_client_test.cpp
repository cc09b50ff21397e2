// Slow, idle and crowding clients cannot keep others from the host: a crowd
// from one address is capped or simply held, deadlines end tricklers, and
// uploads and pictures from elsewhere go through meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/raw_connection.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kCrowdPerPort = 1000;
const std::string kCrowdAddress = "127.0.0.2";

// A request head that never ends, and the start of a TLS ClientHello that
// announces 16 KiB and never sends them: what a trickling client sends
// to each listener, one byte at a time.
const std::string kSlowHead = "POST /wb/x.php HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4096, 'a');
const std::string kSlowHello =
    std::string("\x16\x03\x01\x3f\xff\x01\x00\x3f\xfb\x03\x03", 11) + std::string(4096, '\0');

struct Crowd {
  std::string name;
  bool trickle;
  std::vector<std::string> extraArgs;
};

void PrintTo(const Crowd& crowd, std::ostream* out) { *out << crowd.name; }

class CrowdTest : public ::testing::TestWithParam<Crowd> {};

TEST_P(CrowdTest, UploadAndPictureFromAnotherAddressGoThrough) {
  RaiseDescriptorLimit();
  const Crowd& crowd = GetParam();
  HostProcess host({.extraArgs = crowd.extraArgs});
  std::vector<RawConnection> uploads;
  std::vector<RawConnection> pictures;
  for (int i = 0; i < kCrowdPerPort; ++i) {
    uploads.emplace_back(host.uploadHost(), kCrowdAddress);
    pictures.emplace_back(host.pictureHost(), kCrowdAddress);
  }
  std::atomic<bool> done = false;
  std::thread trickler([&] {
    for (std::size_t at = 0; crowd.trickle && !done && at < kSlowHead.size(); ++at) {
      for (int i = 0; i < kCrowdPerPort; ++i) {
        uploads[i].send(kSlowHead.substr(at, 1));
        pictures[i].send(kSlowHello.substr(at, 1));
      }
      std::this_thread::sleep_for(200ms);
    }
  });

  const std::string picture = SamplePng(40, 256 * 1024);
  const auto start = std::chrono::steady_clock::now();
  const CurlReply uploaded = Perform({.url = "http://" + host.uploadHost() + "/wb/x.php?up",
                                      .body = &picture,
                                      .guardSeconds = 30,
                                      .fromAddress = "127.0.0.1"});
  const auto uploadTook = std::chrono::steady_clock::now() - start;
  const CurlReply fetched =
      Perform({.url = "https://" + host.pictureHost() + "/large/" + FirstQuotedValue(uploaded.body),
               .caFile = host.caFile(),
               .guardSeconds = 30,
               .fromAddress = "127.0.0.1"});
  const auto fetchTook = std::chrono::steady_clock::now() - start - uploadTook;
  done = true;
  trickler.join();

  auto ms = [](auto duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  };
  RecordProperty("upload_ms", std::to_string(ms(uploadTook)));
  RecordProperty("fetch_ms", std::to_string(ms(fetchTook)));
  std::cout << "[ figures  ] " << crowd.name << ": upload " << ms(uploadTook) << " ms, picture "
            << ms(fetchTook) << " ms beside " << kCrowdPerPort << " connections per port\n";
  ASSERT_EQ(uploaded.code, CURLE_OK) << uploaded.error;
  EXPECT_EQ(uploaded.status, 200) << uploaded.body;
  ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
  EXPECT_EQ(fetched.status, 200);
  EXPECT_TRUE(fetched.body == picture);

  // The crowd was really there: held whole when the cap allows it, cut to
  // the cap otherwise.
  auto open = [](std::vector<RawConnection>& connections) {
    int count = 0;
    for (RawConnection& connection : connections) count += connection.closedNow() ? 0 : 1;
    return count;
  };
  const bool capped = crowd.extraArgs.empty();
  for (auto* connections : {&uploads, &pictures}) {
    const int stillOpen = open(*connections);
    if (capped) {
      EXPECT_LE(stillOpen, 32);
    } else {
      EXPECT_EQ(stillOpen, kCrowdPerPort);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, CrowdTest,
    ::testing::Values(Crowd{"IdleCapped", false, {}},
                      Crowd{"TricklingCapped", true, {}},
                      Crowd{"IdleHeldWhole", false, {"--max-per-address", "5000"}},
                      Crowd{"TricklingHeldWhole", true, {"--max-per-address", "5000"}}),
    [](const auto& info) { return info.param.name; });

TEST(DeadlineTest, TricklersAndIdlersAreClosedAndLeaveNothing) {
  // Deadlines of a second instead of ten: the same rules, sooner.
  HostProcess host({.extraArgs = {"--head-timeout", "1s", "--rate-grace", "1s"}});
  // The head, one byte at a time, forever.
  RawConnection slowHead(host.uploadHost());
  // A TLS handshake, one byte at a time.
  RawConnection slowHandshake(host.pictureHost());
  // A body of 100000 bytes at 20 bytes a second.
  RawConnection slowBody(host.uploadHost());
  const std::string picture = SamplePng(41, 100000);
  ASSERT_TRUE(slowBody.send("POST /wb/x.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"));
  // A kept-alive connection left idle after its request.
  RawConnection idle(host.uploadHost());
  const std::string small = SamplePng(42);
  ASSERT_TRUE(idle.send("POST /wb/x.php HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                        std::to_string(small.size()) + "\r\n\r\n" + small));

  struct Watched {
    const char* name;
    RawConnection* connection;
    std::string trickle;
    bool closed = false;
  };
  std::vector<Watched> watched{{"slow head", &slowHead, kSlowHead},
                               {"slow handshake", &slowHandshake, kSlowHello},
                               {"slow body", &slowBody, picture},
                               {"idle after a reply", &idle, ""}};
  const auto guard = std::chrono::steady_clock::now() + 60s;
  for (std::size_t at = 0; std::chrono::steady_clock::now() < guard; ++at) {
    bool all = true;
    for (Watched& w : watched) {
      if (!w.closed && at < w.trickle.size()) w.connection->send(w.trickle.substr(at, 1));
      if (!w.closed) w.closed = w.connection->closedNow();
      all &= w.closed;
    }
    if (all) break;
    std::this_thread::sleep_for(50ms);
  }
  for (const Watched& w : watched) EXPECT_TRUE(w.closed) << w.name << " is still open";
  // The cut body left no file behind, and the host serves on.
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"),
            std::vector<std::string>{Sha256Hex(small) + ".png"});
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(43)).status, 200);
  EXPECT_NE(host.log().find("upload POST /wb/x.php - 0 "), std::string::npos) << host.log();
}

TEST(AddressCapTest, ConnectionsOverTheCapAreClosedAndOthersServed) {
  HostProcess host({.extraArgs = {"--max-per-address", "4"}});
  std::vector<RawConnection> held;
  for (int i = 0; i < 4; ++i) held.emplace_back(host.uploadHost(), kCrowdAddress);
  // Accepted in order: once this upload is through, the four were accepted.
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(44)).status, 200);
  for (RawConnection& connection : held) EXPECT_FALSE(connection.closedNow());

  RawConnection fifth(host.uploadHost(), kCrowdAddress);
  EXPECT_TRUE(fifth.closedWithin(30s));
  // A place that frees up can be taken again.
  held.pop_back();
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(45)).status, 200);
  // The host sees the close when it next reads; until then the place is
  // taken.
  const std::string picture = SamplePng(46);
  int status = 0;
  for (const auto guard = std::chrono::steady_clock::now() + 30s;
       status != 200 && std::chrono::steady_clock::now() < guard;) {
    RawConnection again(host.uploadHost(), kCrowdAddress);
    again.send("POST /wb/x.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
               std::to_string(picture.size()) + "\r\n\r\n" + picture);
    status = StatusOf(again.readAll());
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace velmora::testing
