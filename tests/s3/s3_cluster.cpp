#include "tests/s3/s3_cluster.h"

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

namespace velmora::testing {
namespace {

std::mt19937_64& Random() {
  static std::mt19937_64 random{std::random_device{}()};
  return random;
}
std::mutex randomMutex;

const std::map<std::string, std::string>& Settings() {
  static const std::map<std::string, std::string> settings = [] {
    std::ifstream in(VELMORA_S3_ENV_FILE);
    if (!in) {
      throw std::runtime_error(std::string("no cluster: ") + VELMORA_S3_ENV_FILE +
                               " is missing (run the s3_cluster_start test first)");
    }
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
      const auto equals = line.find('=');
      if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
  }();
  return settings;
}

}  // namespace

std::string ClusterSetting(const std::string& name) {
  const auto found = Settings().find(name);
  if (found == Settings().end()) {
    throw std::runtime_error(name + " is not in " VELMORA_S3_ENV_FILE);
  }
  return found->second;
}

std::filesystem::path ClusterScript() { return VELMORA_CEPH_CLUSTER_SCRIPT; }

S3Config ClusterConfig() {
  S3Config config;
  config.endpoint = ClusterSetting("VELMORA_S3_ENDPOINT");
  config.bucket = ClusterSetting("VELMORA_S3_BUCKET");
  config.region = ClusterSetting("VELMORA_S3_REGION");
  config.credentials = {ClusterSetting("AWS_ACCESS_KEY_ID"),
                        ClusterSetting("AWS_SECRET_ACCESS_KEY")};
  std::lock_guard lock(randomMutex);
  config.keyPrefix = "test-" + std::to_string(Random()()) + "/";
  return config;
}

S3Config ScriptedStoreConfig(const std::string& origin) {
  S3Config config;
  config.endpoint = "http://" + origin;
  config.bucket = "pictures";
  config.credentials = {"AKIDSCRIPTED", "scripted-secret"};
  config.maxAttempts = 3;
  config.firstBackoff = std::chrono::milliseconds(10);
  config.maxBackoff = std::chrono::milliseconds(40);
  config.lowSpeedBytes = 100;
  config.lowSpeedTime = std::chrono::seconds(2);
  return config;
}

std::unique_ptr<S3Client> MakeClient(S3Config config) {
  S3Result<std::unique_ptr<S3Client>> client = S3Client::Create(std::move(config));
  if (!client) throw std::runtime_error(DescribeS3Failure(client.failure()));
  return std::move(client).value();
}

std::string RandomBytes(std::size_t size) {
  std::lock_guard lock(randomMutex);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(Random()());
  return bytes;
}

std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::string ReadObject(S3Client& client, const std::string& key) {
  std::string body;
  S3GetSinks sinks;
  sinks.onBody = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  S3Result<S3GetReply> reply = client.GetObject(key, {}, sinks);
  if (!reply) return "FAILED: " + DescribeS3Failure(reply.failure());
  return body;
}

}  // namespace velmora::testing
