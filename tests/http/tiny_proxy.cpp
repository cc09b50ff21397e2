#include "tests/http/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_port.h"

extern char** environ;

namespace velmora::testing {
namespace {

constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

TinyProxy::TinyProxy() {
  // tinyproxy cannot take port 0, so it gets one that was free a moment ago.
  port_ = UnusedPort();
  const auto config = scratch_.path() / "tinyproxy.conf";
  const auto logFile = scratch_.path() / "tinyproxy.log";
  {
    std::ofstream out(config);
    out << "Port " << port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Allow 127.0.0.1\n"
        << "Timeout 60\n"
        << "LogLevel Info\n";
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string configPath = config.string();
  char* argv[] = {const_cast<char*>(kTinyproxy), const_cast<char*>("-d"),
                  const_cast<char*>("-c"), configPath.data(), nullptr};
  const int failed = posix_spawn(&pid_, kTinyproxy, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::runtime_error("cannot start tinyproxy");
  }
  waitUntilListening();
}

TinyProxy::~TinyProxy() {
  // tinyproxy keeps nothing worth a clean exit, and SIGKILL cannot be caught
  // or missed, so the wait below always ends.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TinyProxy::waitUntilListening() {
  // A readiness poll, not a time limit on behaviour: the bound only keeps a
  // proxy that never comes up from hanging the test.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (Accepts(port_)) {
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("tinyproxy exited:\n" + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  throw std::runtime_error("tinyproxy does not listen:\n" + log());
}

std::string TinyProxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TinyProxy::log() const {
  std::ifstream in(scratch_.path() / "tinyproxy.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velmora::testing
