#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/s3/s3_client.h"

namespace velmora::testing {

// A value of the env file that the s3 fixture's cluster wrote
// (VELMORA_S3_ENDPOINT, AWS_ACCESS_KEY_ID, ...); throws, naming the file,
// when the cluster is not there.
std::string ClusterSetting(const std::string& name);

// scripts/ceph-cluster of this source tree.
std::filesystem::path ClusterScript();

// The fixture's bucket over plain HTTP, path-style, with the cluster's
// credentials, under a key prefix of its own so that tests (and repeated
// runs) never see each other's objects.
S3Config ClusterConfig();

// A scripted server at `origin` ("127.0.0.1:PORT") as the store: bucket
// "pictures", made-up keys, 3 attempts with short back-offs, and a speed
// floor that notices a stall within about 2 s (curl averages the speed over
// seconds: a higher floor notices it sooner).
S3Config ScriptedStoreConfig(const std::string& origin);

// The client for `config`; throws with the failure's words when refused.
std::unique_ptr<S3Client> MakeClient(S3Config config);

// `size` bytes that no other call returns.
std::string RandomBytes(std::size_t size);

// Writes `bytes` to `path` and returns the path.
std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The body of `key`, whole, or a failure's words prefixed with "FAILED: ".
std::string ReadObject(S3Client& client, const std::string& key);

}  // namespace velmora::testing
