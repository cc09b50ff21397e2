#include "tests/support/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "tests/support/file_bytes.h"

extern char** environ;

namespace velmora::testing {

namespace {

// Long enough for a loaded machine to start the host and make its
// certificates; short enough that a broken host fails the test quickly.
constexpr std::chrono::seconds kGuard{10};

class FileActions final {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Starts the host with its stdout on `stdoutFd` (or the file `stdoutPath`
// when the descriptor is -1) and its stderr appended to `stderrPath`.
pid_t SpawnHost(const std::vector<std::string>& args, int stdoutFd,
                const std::filesystem::path& stdoutPath, const std::filesystem::path& stderrPath) {
  const std::string binary = HostBinary().string();
  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), stdoutFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, binary.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (error != 0) throw std::system_error(error, std::generic_category(), "spawn " + binary);
  return pid;
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child up to `guard`, then kills it; returns its exit code.
int WaitOrKill(pid_t pid, std::chrono::steady_clock::duration guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return DecodeStatus(status);
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return DecodeStatus(status);
}

std::string AfterScheme(std::string_view url) {
  const auto at = url.find("://");
  return std::string(at == std::string_view::npos ? url : url.substr(at + 3));
}

}  // namespace

std::filesystem::path HostBinary() { return VELMORA_HOST_BINARY; }

HostProcess::HostProcess() : HostProcess(Options{}) {}

HostProcess::HostProcess(Options options)
    : dataDir_(options.dataDir.value_or(scratch_.path() / "data")),
      logFile_(scratch_.path() / "host.log") {
  std::vector<std::string> args{"--upload", options.uploadListener};
  args.insert(args.end(), {"--pictures", "localhost:0", "--data", dataDir_.string()});
  if (!options.stripMetadata) args.push_back("--keep-metadata");
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  try {
    pid_ = SpawnHost(args, fds[1], {}, logFile_);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  stdoutFd_ = fds[0];
  try {
    readAnnouncement();
  } catch (...) {
    stop();
    throw;
  }
}

HostProcess::~HostProcess() { stop(); }

void HostProcess::readAnnouncement() {
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  std::string pending;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("velmora-host " + why + "; stdout so far: [" + pending +
                             "]; its log:\n" + log());
  };
  while (uploadHost_.empty() || pictureHost_.empty() || caFile_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("did not announce its listeners within 10 s");
    pollfd ready{stdoutFd_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;
    char buffer[512];
    const ssize_t got = read(stdoutFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fail("exited before announcing its listeners");
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string_view view(line);
      if (view.starts_with("upload ")) {
        uploadHost_ = AfterScheme(view.substr(7));
      } else if (view.starts_with("pictures ")) {
        pictureHost_ = AfterScheme(view.substr(9));
      } else if (view.starts_with("ca ")) {
        caFile_ = std::string(view.substr(3));
      }
    }
  }
}

std::string HostProcess::log() const { return FileBytes(logFile_); }

int HostProcess::stop() {
  if (exitCode_) return *exitCode_;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    exitCode_ = WaitOrKill(pid_, kGuard);
  } else {
    exitCode_ = -1;
  }
  if (stdoutFd_ >= 0) {
    close(stdoutFd_);
    stdoutFd_ = -1;
  }
  return *exitCode_;
}

HostRun RunHostToCompletion(const std::vector<std::string>& args) {
  TempDir scratch;
  const auto outPath = scratch.path() / "out";
  const auto errPath = scratch.path() / "err";
  HostRun run;
  const pid_t pid = SpawnHost(args, -1, outPath, errPath);
  run.exitCode = WaitOrKill(pid, kGuard);
  run.out = FileBytes(outPath);
  run.err = FileBytes(errPath);
  return run;
}

}  // namespace velmora::testing
