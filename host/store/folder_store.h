#pragma once

#include <filesystem>
#include <memory>
#include <string>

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
  // throws StoreError otherwise.
  explicit FolderStore(const std::filesystem::path& dataDir);

  const std::filesystem::path& folder() const { return folder_; }
  // Temporary files live next to the pictures, so that a rename stores one.
  const std::filesystem::path& spoolFolder() const override { return folder_; }
  // The file is flushed before the rename, and the rename before the
  // return, so an answered upload survives a power cut.
  bool keep(const ReceivedPicture& picture) override;
  bool keepsQuickly() const override { return pace_.quick(); }
  // Answers at once: opening a local file does not wait on anything slow.
  RequestHandler::Start serve(const RequestHead& head, const std::string& id,
                              PictureFormat format) override;
  StoreHealthReport health() override;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<FolderSync> sync_;
  FlushPace pace_;
};

}  // namespace velmora::host
