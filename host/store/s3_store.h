#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/s3/s3_client.h"
#include "host/server/work_queue.h"
#include "host/store/picture_store.h"
#include "http/curl_multi_driver.h"

namespace velmora::host {

struct S3StoreSettings {
  S3Config config;
  // Answer picture requests with a redirect to a presigned URL.
  bool redirect = false;
  // Threads for the picture requests that the connections' loops do not
  // take to the store themselves (ranges, HEAD, and any without a loop);
  // each holds one of the client's connections to the store while it does.
  unsigned servingThreads = 8;
  // Uploads that may wait in memory for the store at once, and the size up
  // to which each may; the rest wait in the spool folder.
  std::size_t uploadsInMemory = 64;
  std::size_t uploadBytesInMemory = 256 * 1024;
};

// Pictures as objects of one bucket, named by their identifiers (after the
// configured key prefix), with their MIME type as Content-Type. Any number
// of hosts may share the bucket: identical pictures are identical objects,
// and an object is written only when it is not there yet.
class S3Store final : public PictureStore {
 public:
  // Uploads on their way in are spooled in `spoolFolder` (created here).
  // Throws StoreError when the settings are unusable; the store itself is
  // not asked anything yet.
  S3Store(S3StoreSettings settings, const std::filesystem::path& spoolFolder);
  ~S3Store() override;

  // Uploads wait in files without names, small ones in memory: the store
  // only reads them back.
  SpoolPlan spoolPlan() override { return {spool_, false, &spoolMemory_}; }
  // Put-if-absent from memory or the temporary file, streamed from the
  // connection's own loop (each loop with its own connections to the
  // store); the hash already made of the bytes is the one the store checks
  // them against.
  void keep(TransferLoop& loop, const ReceivedPicture& picture,
            std::function<void(KeepOutcome)> done) override;
  // A redirect at once, or a stream from the store: a whole-picture GET
  // from the connection's loop, a range or HEAD from a serving thread.
  RequestHandler::Start serve(const RequestHead& head, const std::string& id,
                              PictureFormat format) override;
  StoreHealthReport health() override;
  void stop() override;
  // Reduced copies are objects of their own, under sizes/ beside the
  // pictures.
  PictureRead readPicture(const std::string& id, std::uint64_t limit) override;
  std::optional<std::string> readCopy(const std::string& name) override;
  void keepCopy(const std::string& name, std::string_view bytes, std::string_view type) override;

  // The store's client, for the records kept beside the pictures.
  S3Client& client() { return *client_; }

 private:
  class PictureFetch;

  // The blocking part of serve(), on a serving thread.
  void fetch(const RequestHead& head, const std::string& id, PictureFormat format,
             const std::function<void(Reply)>& answer);
  // A GET of the whole picture, on the connection's loop.
  void fetchOnLoop(CurlMultiDriver& multi, const std::string& id, PictureFormat format,
                   std::function<void(Reply)> answer);
  // The loop's transfers to the store, made on first use; null once the
  // store is stopping.
  CurlMultiDriver* multiFor(TransferLoop& loop);
  Reply redirect(const RequestHead& head, const std::string& id, PictureFormat format);
  // The reply to a request the store could not answer, logged.
  Reply failed(const std::string& id, const S3Failure& failure) const;

  std::unique_ptr<S3Client> client_;
  // Health checks get one quick try: a balancer wants an answer within
  // seconds, not after the retries that uploads deserve.
  std::unique_ptr<S3Client> probe_;
  const bool redirect_;
  std::filesystem::path spool_;
  SpoolMemory spoolMemory_;
  std::atomic<bool> stopping_{false};
  WorkQueue serving_;
  std::mutex multisMutex_;
  std::unordered_map<TransferLoop*, std::unique_ptr<CurlMultiDriver>> multis_;
};

}  // namespace velmora::host
