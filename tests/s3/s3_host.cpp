#include "tests/s3/s3_host.h"

#include <fstream>
#include <stdexcept>

#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"

namespace velmora::testing {

StoreOnCluster::StoreOnCluster() : config_(ClusterConfig()), client_(MakeClient(config_)) {}

std::vector<std::string> StoreOnCluster::hostArgs(bool tls, const std::string& secret) const {
  // A file of the shared-credentials kind: keys never go on a command line.
  const auto file = files_.path() / ("credentials-" + std::to_string(secret.size()));
  std::ofstream(file) << "[default]\naws_access_key_id = " << config_.credentials.accessKeyId
                      << "\naws_secret_access_key = "
                      << (secret.empty() ? config_.credentials.secretAccessKey : secret) << "\n";
  std::string prefix = config_.keyPrefix;
  prefix.pop_back();  // the trailing slash; the host puts it back
  std::vector<std::string> args{"--store",          "s3://" + config_.bucket + "/" + prefix,
                                "--s3-endpoint",    config_.endpoint,
                                "--s3-region",      config_.region,
                                "--s3-credentials", file.string()};
  if (tls) {
    args[3] = ClusterSetting("VELMORA_S3_TLS_ENDPOINT");
    args.insert(args.end(), {"--s3-ca-file", ClusterAuthority().string()});
  }
  return args;
}

std::unique_ptr<HostProcess> StoreOnCluster::startHost(std::vector<std::string> extraArgs) const {
  std::vector<std::string> args = hostArgs();
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return std::make_unique<HostProcess>(HostProcess::Options{.extraArgs = std::move(args)});
}

std::vector<std::string> StoreOnCluster::keys() const {
  S3Result<std::vector<std::string>> keys = ListKeys(*client_);
  if (!keys) throw std::runtime_error(DescribeS3Failure(keys.failure()));
  // The records of uploads and the sweeper's objects live in folders
  // beneath the prefix; the pictures are the objects right under it.
  std::vector<std::string> pictures;
  for (std::string& key : keys.value()) {
    if (key.find('/') == std::string::npos) pictures.push_back(std::move(key));
  }
  return pictures;
}

std::vector<std::string> StoreOnCluster::allKeys() const {
  S3Result<std::vector<std::string>> keys = ListKeys(*client_);
  if (!keys) throw std::runtime_error(DescribeS3Failure(keys.failure()));
  return keys.value();
}

std::filesystem::path ClusterAuthority() { return ClusterSetting("VELMORA_S3_CA_FILE"); }

}  // namespace velmora::testing
