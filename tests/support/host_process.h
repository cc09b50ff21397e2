#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

// The velmora-host binary that this build made.
std::filesystem::path HostBinary();

// A running velmora-host on free loopback ports with its own data folder.
// The constructor returns once the host has announced both listeners, or
// throws (with the host's log) when it exits or stays silent for 10 s, so a
// broken host fails a test instead of hanging it. The destructor stops the
// host with SIGTERM and removes its temporary folders.
class HostProcess final {
 public:
  struct Options {
    // Data folder to use instead of a fresh one; the caller keeps it, so a
    // second host can start on the same data.
    std::optional<std::filesystem::path> dataDir{};
    // Appended to the command line after the listener and data options.
    std::vector<std::string> extraArgs{};
    // Where the plain-HTTP upload listener listens ("[::1]:0" for IPv6).
    std::string uploadListener = "127.0.0.1:0";
    // Whether the host takes metadata out of pictures, as it does unless
    // told otherwise. Off for tests: they know a picture's name as the
    // SHA-256 of the bytes they send.
    bool stripMetadata = false;
  };

  HostProcess();
  explicit HostProcess(Options options);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // "127.0.0.1:PORT" (or "[::1]:PORT"), the plain-HTTP upload listener.
  const std::string& uploadHost() const { return uploadHost_; }
  // "localhost:PORT", the HTTPS picture listener.
  const std::string& pictureHost() const { return pictureHost_; }
  // The PEM file of the authority that signed the picture listener's
  // certificate; give it to the client as its trust store.
  const std::filesystem::path& caFile() const { return caFile_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  // Everything the host wrote to stderr so far (its request log, errors).
  std::string log() const;
  pid_t pid() const { return pid_; }

  // Sends SIGTERM and waits; returns the exit code, or 128 + signal number
  // when the host was killed. Later calls return the same value.
  int stop();

 private:
  void readAnnouncement();

  TempDir scratch_;
  std::filesystem::path dataDir_;
  std::filesystem::path logFile_;
  std::string uploadHost_;
  std::string pictureHost_;
  std::filesystem::path caFile_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::optional<int> exitCode_;
};

// Outcome of a velmora-host run that is expected to end by itself, e.g. on
// bad arguments or a port in use.
struct HostRun {
  int exitCode = -1;  // 128 + signal number when killed
  std::string out;
  std::string err;
};

// Runs velmora-host with exactly these arguments and waits for it; a host
// still running after 10 s is killed (and reported with exit code 128 + 9).
HostRun RunHostToCompletion(const std::vector<std::string>& args);

}  // namespace velmora::testing
