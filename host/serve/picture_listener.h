#pragma once

#include <string>

#include "host/server/exchange.h"
#include "host/store/picture_store.h"
#include "host/store/store_health.h"
#include "host/store/upload_records.h"

namespace velmora::host {

// The HTTPS side: GET /large/<id> serves a stored picture (a single byte
// range of it too), / a short page about the host, /healthz whether the
// store answers.
class PictureListener final : public RequestHandler {
 public:
  // With `records`, a picture is served only while an upload of it is live
  // (or it has no records at all): one whose uploads all expired or were
  // deleted is 404 at once, before a sweep removes its bytes.
  PictureListener(PictureStore& store, StoreHealth& health, UploadRecords* records = nullptr)
      : store_(store), health_(health), records_(records) {}

  Start start(const RequestHead& head) override;
  Reply refusal(int status, const std::string& message) const override;

 private:
  // Serves the picture once the records say it may be.
  Start serveLive(const RequestHead& head, const std::string& id, PictureFormat format);

  PictureStore& store_;
  StoreHealth& health_;
  UploadRecords* records_;
};

// The page served on /.
std::string IndexPage();

}  // namespace velmora::host
