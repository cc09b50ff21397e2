#pragma once

#include <string>

#include "host/server/exchange.h"
#include "host/store/picture_store.h"
#include "host/store/store_health.h"

namespace velmora::host {

// The HTTPS side: GET /large/<id> serves a stored picture (a single byte
// range of it too), / a short page about the host, /healthz whether the
// store answers.
class PictureListener final : public RequestHandler {
 public:
  PictureListener(PictureStore& store, StoreHealth& health) : store_(store), health_(health) {}

  Start start(const RequestHead& head) override;
  Reply refusal(int status, const std::string& message) const override;

 private:
  PictureStore& store_;
  StoreHealth& health_;
};

// The page served on /.
std::string IndexPage();

}  // namespace velmora::host
