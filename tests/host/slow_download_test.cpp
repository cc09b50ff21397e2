// Downloaders are judged by what they take, not by what the host's kernel
// accepts for them: one that stops reading, or reads too slowly, loses its
// connection within a couple of windows whatever the picture's size, and a
// fast one gets the whole picture.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/served_picture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A TLS client with a small receive buffer, so what it does not read stays
// with the host: the picture listener speaks only TLS, and curl always reads.
class SmallBufferTlsClient final {
 public:
  SmallBufferTlsClient(const std::string& hostPort, const std::string& caFile) {
    const auto colon = hostPort.rfind(':');
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 16 * 1024;
    // Before connect, so the window the client offers is small from the start.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      throw std::runtime_error("cannot connect to " + hostPort);
    }
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(context_.get(), caFile.c_str(), nullptr);
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    SSL_set_tlsext_host_name(ssl_.get(), "localhost");
    if (SSL_connect(ssl_.get()) != 1) throw std::runtime_error("TLS handshake failed");
  }
  ~SmallBufferTlsClient() {
    ssl_.reset();
    if (fd_ >= 0) close(fd_);
  }
  SmallBufferTlsClient(const SmallBufferTlsClient&) = delete;
  SmallBufferTlsClient& operator=(const SmallBufferTlsClient&) = delete;

  bool get(const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    return SSL_write(ssl_.get(), request.data(), static_cast<int>(request.size())) ==
           static_cast<int>(request.size());
  }

  // Up to `size` bytes of the reply; 0 once the host has closed or reset.
  std::size_t read(std::size_t size) {
    std::string piece(size, '\0');
    const int n = SSL_read(ssl_.get(), piece.data(), static_cast<int>(size));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // Whether the host has reset or closed the connection, without reading a
  // byte of what waits in the receive buffer.
  bool resetNow() const {
    pollfd watched{fd_, 0, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR)) != 0;
  }

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  int fd_ = -1;
  std::unique_ptr<SSL_CTX, ContextFree> context_{SSL_CTX_new(TLS_client_method())};
  std::unique_ptr<SSL, SslFree> ssl_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class SlowDownloadTest : public ::testing::Test {
 protected:
  // Windows of a second and 64 KiB a second in each: the same rules as the
  // defaults (10 s, 4 KiB/s), sooner.
  HostProcess host_{{.extraArgs = {"--rate-grace", "1s", "--min-rate", "65536"}}};
  const std::string picture_ = SamplePng(60, 8 * 1024 * 1024);
  std::string id_;

  void SetUp() override {
    const CurlReply uploaded = Upload(host_.uploadHost(), picture_);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    id_ = FirstQuotedValue(uploaded.body);
  }
};

TEST_F(SlowDownloadTest, ClientThatReadsNothingIsReset) {
  SmallBufferTlsClient client(host_.pictureHost(), host_.caFile().string());
  const auto start = Clock::now();
  ASSERT_TRUE(client.get("/large/" + id_));
  bool reset = false;
  for (const auto guard = start + 30s; !reset && Clock::now() < guard;) {
    reset = client.resetNow();
    if (!reset) std::this_thread::sleep_for(50ms);
  }
  std::cout << "[ figures  ] a client that reads nothing is reset after " << SecondsSince(start)
            << " s\n";
  EXPECT_TRUE(reset) << "still open after 30 s";
  // Two windows of a second and a little: the first is grace, the second
  // carries nothing.
  EXPECT_LT(SecondsSince(start), 10.0);
}

TEST_F(SlowDownloadTest, ClientThatReadsTooSlowlyIsCutOff) {
  SmallBufferTlsClient client(host_.pictureHost(), host_.caFile().string());
  const auto start = Clock::now();
  ASSERT_TRUE(client.get("/large/" + id_));
  // About 40 KiB a second, under the 64 KiB asked for: 4 KiB every tenth of
  // a second.
  std::size_t taken = 0;
  bool cut = false;
  for (const auto guard = start + 30s; !cut && Clock::now() < guard;) {
    const std::size_t got = client.read(4096);
    taken += got;
    cut = got == 0;
    if (!cut) std::this_thread::sleep_for(100ms);
  }
  std::cout << "[ figures  ] a client reading 40 KiB/s is cut off after " << SecondsSince(start)
            << " s, " << taken << " bytes taken\n";
  EXPECT_TRUE(cut) << "still served after 30 s, " << taken << " bytes taken";
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_LT(taken, picture_.size());
}

TEST_F(SlowDownloadTest, FastDownloadOfALargePictureCompletes) {
  const CurlReply fetched = FetchPicture(host_, id_);
  ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
  EXPECT_EQ(fetched.status, 200);
  EXPECT_TRUE(fetched.body == picture_);
  // The connection that a slow client lost is not all the host lost: it
  // serves on.
  EXPECT_EQ(Upload(host_.uploadHost(), SamplePng(61)).status, 200);
}

}  // namespace
}  // namespace velmora::testing
