// An upload cut off half-way, by the client going away or by the host being
// killed, never shows up as a picture.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/poll_until.h"

namespace velmora::testing {
namespace {

// A client that declares a whole picture but sends only its first part.
class HalfUpload final {
 public:
  HalfUpload(const std::string& uploadHost, const std::string& picture, std::size_t sent) {
    const auto colon = uploadHost.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(uploadHost.substr(colon + 1))));
    inet_pton(AF_INET, uploadHost.substr(0, colon).c_str(), &address.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to " + uploadHost);
    }
    const std::string request =
        "POST /wb/x.php?up HTTP/1.1\r\nHost: " + uploadHost +
        "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(picture.size()) +
        "\r\n\r\n" + picture.substr(0, sent);
    for (std::size_t done = 0; done < request.size();) {
      const ssize_t n = send(fd_, request.data() + done, request.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("cannot send the first part");
      done += static_cast<std::size_t>(n);
    }
  }
  ~HalfUpload() { close(fd_); }
  HalfUpload(const HalfUpload&) = delete;
  HalfUpload& operator=(const HalfUpload&) = delete;

 private:
  int fd_ = -1;
};

bool OnlyTemporaries(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.starts_with(".incoming-")) return false;
  }
  return true;
}

constexpr std::size_t kSent = 256 * 1024;

TEST(InterruptedUploadTest, HostKilledMidUploadLeavesNoPicture) {
  TempDir data;
  const std::string picture = SamplePng(30, 1024 * 1024);
  const std::string id = Sha256Hex(picture) + ".png";
  {
    HostProcess host({.dataDir = data.path()});
    HalfUpload client(host.uploadHost(), picture, kSent);
    ASSERT_TRUE(PollUntil([&] { return AnyFileHolds(data.path() / "pictures", kSent); },
                          std::chrono::seconds(10)))
        << host.log();
    kill(host.pid(), SIGKILL);
    EXPECT_EQ(host.stop(), 128 + SIGKILL);
  }
  const auto left = FilesIn(data.path() / "pictures");
  EXPECT_TRUE(OnlyTemporaries(left)) << ::testing::PrintToString(left);

  HostProcess restarted({.dataDir = data.path()});
  const CurlReply fetched = Perform(
      {.url = "https://" + restarted.pictureHost() + "/large/" + id, .caFile = restarted.caFile()});
  EXPECT_EQ(fetched.status, 404);
  // The same picture uploaded whole afterwards is stored as usual.
  const CurlReply uploaded = Upload(restarted.uploadHost(), picture);
  EXPECT_EQ(FirstQuotedValue(uploaded.body), id);
  EXPECT_TRUE(ReadFile(data.path() / "pictures" / id) == picture);
}

TEST(InterruptedUploadTest, ClientGoneMidUploadLeavesNothing) {
  HostProcess host;
  const std::string picture = SamplePng(31, 1024 * 1024);
  {
    HalfUpload client(host.uploadHost(), picture, kSent);
    ASSERT_TRUE(PollUntil([&] { return AnyFileHolds(host.dataDir() / "pictures", kSent); },
                          std::chrono::seconds(10)))
        << host.log();
  }
  // The host notices the closed connection and drops its temporary file.
  const auto folder = host.dataDir() / "pictures";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!FilesIn(folder).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{});
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(32)).status, 200);
}

}  // namespace
}  // namespace velmora::testing
