#pragma once

#include <string>
#include <string_view>

#include "host/server/exchange.h"
#include "host/store/upload_records.h"

namespace velmora::host {

// Where an upload is deleted: /delete/<picture id>/<upload id>?key=<key>
// on the upload listener, the key being the upload's own deletion key.
constexpr std::string_view kDeletionPath = "/delete/";
std::string DeletionTarget(const std::string& pictureId, const std::string& uploadId,
                           const std::string& key);

// DELETE (or POST, the page's form) deletes the upload: 200, then JSON for
// DELETE and a page for POST. GET and HEAD show the page that asks. A key
// that is not the upload's gets 403, an upload that is not there (never
// made, deleted, or expired) 404, and a store that fails 503 or 502.
class DeletionRoute final {
 public:
  explicit DeletionRoute(UploadRecords& records) : records_(records) {}

  static bool Handles(std::string_view path) { return path.starts_with(kDeletionPath); }
  RequestHandler::Start start(const RequestHead& head);

 private:
  UploadRecords& records_;
};

}  // namespace velmora::host
