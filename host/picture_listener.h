#pragma once

#include <string>

#include "host/exchange.h"
#include "host/picture_store.h"

namespace velmora::host {

// The HTTPS side: GET /large/<id> serves a stored picture (a single byte
// range of it too), / a short page about the host.
class PictureListener final : public RequestHandler {
 public:
  explicit PictureListener(const PictureStore& store) : store_(store) {}

  Start start(const RequestHead& head) override;
  Reply refusal(int status, const std::string& message) const override;

 private:
  Reply picture(const RequestHead& head, std::string_view id) const;

  const PictureStore& store_;
};

// The page served on /.
std::string IndexPage();

}  // namespace velmora::host
