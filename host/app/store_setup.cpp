#include "host/app/store_setup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/store/folder_records.h"
#include "host/store/folder_store.h"
#include "host/store/s3_records.h"
#include "host/store/s3_store.h"

namespace velmora::host {

namespace {

// Folder flushes: more threads share each flush of the folder.
constexpr unsigned kFlushThreads = 8;
// Connections to the object store from each event loop (uploads and
// downloads together, with room to spare), and as many again for the
// serving threads' ranges and HEADs.
constexpr std::size_t kStoreConnections = 64;
constexpr unsigned kServingThreads = 8;
// How much sooner than the client's answer deadline an upload to the store
// gives up (a quarter of it when that is less), for the answer to go out.
constexpr std::chrono::milliseconds kAnswerMargin{5000};

std::unique_ptr<PictureStore> MakeS3Store(const HostOptions& options) {
  const S3StoreOptions& s3 = *options.s3;
  S3StoreSettings settings;
  settings.redirect = s3.redirect;
  settings.servingThreads = kServingThreads;
  S3Config& config = settings.config;
  config.endpoint = s3.endpoint;
  config.bucket = s3.bucket;
  config.keyPrefix = s3.keyPrefix;
  config.region = s3.region;
  config.addressing = s3.virtualHost ? S3Addressing::kVirtualHost : S3Addressing::kPath;
  if (s3.caFile) config.caFile = *s3.caFile;
  config.maxConnections = kStoreConnections;
  // An upload the store does not take, retries and all, ends while its
  // client still waits: the client is told 503 and to come back, rather
  // than losing its connection to the answer deadline without a word.
  const std::chrono::milliseconds answer = options.limits.answerDeadline;
  config.uploadTime = answer - std::min<std::chrono::milliseconds>(answer / 4, kAnswerMargin);
  S3Result<S3Credentials> credentials =
      s3.credentialsFile ? CredentialsFromFile(*s3.credentialsFile) : CredentialsFromEnvironment();
  if (!credentials) throw StoreError(DescribeS3Failure(credentials.failure()));
  config.credentials = std::move(credentials).value();
  auto store = std::make_unique<S3Store>(std::move(settings), options.dataDir / "incoming");
  std::fprintf(stderr, "velmora-host: pictures in s3://%s/%s at %s (%s)%s\n", s3.bucket.c_str(),
               s3.keyPrefix.c_str(), s3.endpoint.c_str(),
               s3.virtualHost ? "virtual-host style" : "path-style",
               s3.redirect ? ", served by redirects to presigned URLs" : "");
  return store;
}

}  // namespace

std::unique_ptr<PictureStore> MakeStore(const HostOptions& options) {
  if (options.s3) return MakeS3Store(options);
  return std::make_unique<FolderStore>(options.dataDir, kFlushThreads, options.maxSize);
}

std::unique_ptr<UploadRecords> MakeRecords(const HostOptions& options, PictureStore& store) {
  if (auto* s3 = dynamic_cast<S3Store*>(&store)) {
    return std::make_unique<S3Records>(*s3, SweepTiming::Every(options.sweepInterval));
  }
  return std::make_unique<FolderRecords>(dynamic_cast<FolderStore&>(store), options.dataDir);
}

}  // namespace velmora::host
