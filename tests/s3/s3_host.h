#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/s3/s3_client.h"
#include "tests/support/host_process.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

// velmora-host processes on the fixture's bucket, under a key prefix of
// their own (every host made from one StoreOnCluster shares it), and a
// client that sees the same objects.
class StoreOnCluster final {
 public:
  StoreOnCluster();

  // The options that put a host's pictures there: --store, --s3-endpoint
  // (plain HTTP, or TLS with the cluster's authority) and a credentials
  // file holding `secret` (the cluster's own when empty).
  std::vector<std::string> hostArgs(bool tls = false, const std::string& secret = {}) const;
  std::unique_ptr<HostProcess> startHost(std::vector<std::string> extraArgs = {}) const;

  S3Client& client() const { return *client_; }
  // The pictures under the prefix: the objects right under it, not those in
  // the folders of records beneath it.
  std::vector<std::string> keys() const;
  // Every object under the prefix, records included.
  std::vector<std::string> allKeys() const;
  const std::string& accessKey() const { return config_.credentials.accessKeyId; }
  const std::string& secretKey() const { return config_.credentials.secretAccessKey; }

 private:
  TempDir files_;
  S3Config config_;
  std::unique_ptr<S3Client> client_;
};

// The cluster's CA file.
std::filesystem::path ClusterAuthority();

}  // namespace velmora::testing
