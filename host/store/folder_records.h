#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/store/folder_store.h"
#include "host/store/upload_records.h"

namespace velmora::host {

// The records of uploads as files in the data folder, beside pictures/:
// refs/<picture id>/<upload id> holds the hash of the upload's deletion key
// (see upload_reference.h). Only one host uses a data folder (its lock), so
// uploads and the sweep meet in this process, and one mutex orders them:
// an upload writes its record under the mutex before its bytes are renamed
// into place, and the sweep looks at a picture's records and removes its
// bytes under the same mutex. Either the sweep went first, and the upload's
// rename brings the bytes back; or the upload's record was there for the
// sweep to see. No interleaving loses a picture that has a live record.
class FolderRecords final : public UploadRecords {
 public:
  // Creates refs/ in `dataDir`; throws StoreError when it cannot.
  FolderRecords(FolderStore& store, const std::filesystem::path& dataDir);

  void keep(TransferLoop& loop, const ReceivedPicture& picture, const std::string& uploadId,
            const std::string& keyHashHex, std::function<void(KeepOutcome)> done) override;
  FoundUpload find(const std::string& pictureId, const std::string& uploadId) override;
  void remove(const std::string& pictureId, const std::string& uploadId) override;
  bool servable(const std::string& pictureId) override;
  std::optional<bool> servableAtOnce(const std::string& pictureId) override {
    return servable(pictureId);
  }
  int sweep() override;

 private:
  std::vector<std::string> namesIn(const std::filesystem::path& folder) const;
  // A record is written whole and flushed under a temporary name, then
  // named `path` (its folder made when missing); flushing the folder is
  // the caller's.
  std::filesystem::path prepare(const std::string& name, const std::string& bytes) const;
  void publish(const std::filesystem::path& temporary, const std::filesystem::path& path) const;

  FolderStore& store_;
  const std::filesystem::path folder_;
  // Orders writing records against the sweep's removal of bytes.
  std::mutex sweepMutex_;
};

}  // namespace velmora::host
