// scripts/ceph-cluster itself: a second cluster starts beside the fixture's
// on ports of its own, and its stop leaves none of its processes behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/s3/s3_client.h"
#include "tests/s3/s3_cluster.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Live processes (zombies do not count: they hold neither ports nor memory)
// with `word` as one of their command-line arguments, read from /proc
// directly rather than through the script under test.
std::vector<std::string> ProcessesNaming(const std::string& word) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ReadText(entry.path() / "cmdline");
    const std::string status = ReadText(entry.path() / "status");
    const auto state = status.find("State:");
    const auto letter = status.find_first_not_of(" \t", state == std::string::npos ? 0 : state + 6);
    if (state == std::string::npos || letter == std::string::npos || status[letter] == 'Z' ||
        status[letter] == 'X') {
      continue;
    }
    std::size_t at = 0;
    while (at < cmdline.size()) {
      const std::size_t end = cmdline.find('\0', at);
      const std::string argument = cmdline.substr(at, end - at);
      if (argument == word) {
        found.push_back(pid + " " + cmdline.substr(0, cmdline.find('\0')));
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return found;
}

TEST(ClusterScript, SecondClusterRunsBesideTheFirstAndStopsWithoutATrace) {
  TempDir dir;
  const std::string conf = (dir.path() / "ceph.conf").string();
  const ProgramRun start = RunProgram(ClusterScript(), {"start", dir.path().string()});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_EQ(start.out, (dir.path() / "s3.env").string() + "\n");

  // The env file holds the secret: only its owner may read it.
  struct stat info {};
  ASSERT_EQ(stat((dir.path() / "s3.env").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  const std::string env = ReadText(dir.path() / "s3.env");
  const auto value = [&env](const std::string& name) {
    const auto at = env.find("\n" + name + "=");
    if (at == std::string::npos) return std::string();
    const auto from = at + name.size() + 2;
    return env.substr(from, env.find('\n', from) - from);
  };
  EXPECT_NE(value("VELMORA_S3_ENDPOINT"), ClusterSetting("VELMORA_S3_ENDPOINT"));
  EXPECT_NE(value("AWS_SECRET_ACCESS_KEY"), ClusterSetting("AWS_SECRET_ACCESS_KEY"))
      << "every cluster draws its own keys";
  EXPECT_EQ(start.err.find(value("AWS_SECRET_ACCESS_KEY")), std::string::npos);

  S3Config config = ClusterConfig();
  config.endpoint = value("VELMORA_S3_ENDPOINT");
  config.credentials = {value("AWS_ACCESS_KEY_ID"), value("AWS_SECRET_ACCESS_KEY")};
  S3Result<S3Done> health = MakeClient(config)->CheckHealth();
  EXPECT_TRUE(health) << DescribeS3Failure(health.failure());

  EXPECT_EQ(ProcessesNaming(conf).size(), 3u) << "monitor, OSD and gateway";
  const ProgramRun stop = RunProgram(ClusterScript(), {"stop", dir.path().string()});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(ProcessesNaming(conf), std::vector<std::string>());

  // The fixture's cluster is untouched.
  S3Result<S3Done> fixture = MakeClient(ClusterConfig())->CheckHealth();
  EXPECT_TRUE(fixture) << DescribeS3Failure(fixture.failure());
}

TEST(ClusterScript, StopOfAFolderWithoutAClusterDoesNothing) {
  TempDir dir;
  const ProgramRun stop = RunProgram(ClusterScript(), {"stop", dir.path().string()});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
}

}  // namespace
}  // namespace velmora::testing
