#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// A program running beside the test, with the test's environment plus
// `environment`; its stdout goes to `outFile`. The destructor kills it if it
// is still running.
class BackgroundProcess final {
 public:
  BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::filesystem::path& outFile);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The exit code once it has ended (128 + signal number when killed);
  // nothing while it runs.
  std::optional<int> Poll();
  // Waits until it ends, at most the guard; nothing when it still runs then.
  std::optional<int> WaitForExit(int guardSeconds = 30);

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

}  // namespace velmora::testing
