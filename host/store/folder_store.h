#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/server/work_queue.h"
#include "host/store/flush_pace.h"
#include "host/store/folder_sync.h"
#include "host/store/picture_store.h"

namespace velmora::host {

// The picture folder inside the data folder. Pictures appear in it only
// whole: each is written to its own temporary file next to its final place,
// flushed to disk and renamed, so a crash or a failed upload never leaves a
// partial picture under a real identifier, and concurrent uploads of the
// same picture simply rename identical bytes over each other.
class FolderStore final : public PictureStore {
 public:
  // Creates the folders if needed and checks that they can be written;
  // throws StoreError otherwise. `flushThreads` wait for the disk's
  // flushes, so that the connections' threads never do. `spaceNeeded` is
  // the largest picture taken: with less free space than that, the store
  // is not healthy (it still starts, as the space may come back).
  explicit FolderStore(const std::filesystem::path& dataDir, unsigned flushThreads = 8,
                       std::uint64_t spaceNeeded = 0);

  const std::filesystem::path& folder() const { return folder_; }
  // Temporary files live next to the pictures, so that a rename stores one.
  SpoolPlan spoolPlan() override { return {folder_, true, nullptr}; }
  // The file is flushed before the rename, and the rename before `done`,
  // so an answered upload survives a power cut. On a flushing thread,
  // unless flushes have lately taken well under a millisecond: then the
  // two hops to a thread and back would cost more than the flush.
  void keep(TransferLoop& loop, const ReceivedPicture& picture,
            std::function<void(KeepOutcome)> done) override;
  // Answers at once: opening a local file does not wait on anything slow.
  RequestHandler::Start serve(const RequestHead& head, const std::string& id,
                              PictureFormat format) override;
  // Healthy while a file can be made in the folder, the free space (as an
  // unprivileged user may use it) holds the largest picture, and the last
  // write that failed, if any, failed for a reason that is gone: after a
  // failed write, health writes some bytes itself before saying yes. Cheap
  // (a file without data, statvfs) while writes succeed.
  StoreHealthReport health() override;
  // Reduced copies live in DATA/sizes/, each written whole and renamed.
  PictureRead readPicture(const std::string& id, std::uint64_t limit) override;
  std::optional<std::string> readCopy(const std::string& name) override;
  void keepCopy(const std::string& name, std::string_view bytes, std::string_view type) override;
  void writeFailed(const std::string& problem) override;
  // Uploads being flushed finish (their pictures are whole and named).
  void stop() override { flushing_.drain(); }

 private:
  KeepOutcome keepNow(const ReceivedPicture& picture);
  void writeSucceeded();

  std::filesystem::path folder_;
  std::filesystem::path sizes_;
  const std::uint64_t spaceNeeded_;
  std::mutex writeMutex_;
  // Why the last write failed; empty once a write succeeded after it.
  std::optional<std::string> writeFailure_;
  std::unique_ptr<FolderSync> sync_;
  FlushPace pace_;
  WorkQueue flushing_;
};

}  // namespace velmora::host
