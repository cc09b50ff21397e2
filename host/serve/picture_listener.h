#pragma once

#include <string>

#include "host/server/exchange.h"
#include "host/sizes/size_maker.h"
#include "host/store/picture_store.h"
#include "host/store/store_health.h"
#include "host/store/upload_records.h"

namespace velmora::host {

// The HTTPS side: GET /large/<id> serves a stored picture (a single byte
// range of it too), / a short page about the host, /healthz whether the
// store answers. Every reply says nosniff and a policy that lets nothing
// run; a picture's carries its SHA-256 as a strong entity tag, and a client
// that names that tag in If-None-Match gets 304. /large/<id>?w=N&h=N is a
// reduced copy of the picture (SizeMaker).
class PictureListener final : public RequestHandler {
 public:
  // With `records`, a picture is served only while an upload of it is live
  // (or it has no records at all): one whose uploads all expired or were
  // deleted is 404 at once, before a sweep removes its bytes. `sizes`,
  // when given, makes the reduced copies of ?w=N&h=N.
  PictureListener(PictureStore& store, StoreHealth& health, UploadRecords* records = nullptr,
                  SizeMaker* sizes = nullptr)
      : store_(store), health_(health), records_(records), sizes_(sizes) {}

  Start start(const RequestHead& head) override;
  Reply refusal(int status, const std::string& message) const override;

 private:
  // Serves the picture once the records say it may be.
  Start serveLive(const RequestHead& head, const std::string& id, PictureFormat format);
  // `tag` gets what names the reply's bytes: the picture's SHA-256, or
  // the name of its reduced copy.
  Start route(const RequestHead& head, std::string& tag);

  PictureStore& store_;
  StoreHealth& health_;
  UploadRecords* records_;
  SizeMaker* sizes_;
};

// The page served on /.
std::string IndexPage();

}  // namespace velmora::host
