#pragma once

// Requests that only the tests make of the store: the host never
// overwrites an object, lists a bucket or uploads from a path, so these
// live here, built on the client's configuration and the same exchange
// (host/s3/s3_exchange.h) as the host's own requests.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/s3/s3_client.h"
#include "host/s3/s3_result.h"
#include "text/unique_fd.h"

namespace velmora::testing {

// Opens `path` for a body. FIFOs, devices and folders are refused before
// anything could block on them.
S3Result<UniqueFd> OpenBodyFile(const std::filesystem::path& path, const std::string& operation);

// Uploads the file at `file` as `key` of the client's bucket, replacing
// what was there.
S3Result<S3PutOutcome> PutObject(const S3Client& client, std::string_view key,
                                 const std::filesystem::path& file, std::string_view contentType);

// client.PutObjectIfAbsent for the file at `file`.
S3Result<S3PutOutcome> PutObjectIfAbsent(S3Client& client, std::string_view key,
                                         const std::filesystem::path& file,
                                         std::string_view contentType);

// Keys under `prefix` (after the configured key prefix, which is taken off
// again), all pages of at most `pageSize` keys, in the store's order.
S3Result<std::vector<std::string>> ListKeys(const S3Client& client, std::string_view prefix = {},
                                            int pageSize = 1000);

}  // namespace velmora::testing
