#pragma once

#include <httplib.h>

#include "host/certificates.h"
#include "host/listener.h"
#include "host/options.h"
#include "host/picture_store.h"
#include "host/request_log.h"

namespace velmora::host {

// The HTTPS side: GET /large/<id> serves a stored picture, / a short page
// about the host.
class PictureListener final {
 public:
  // Throws ListenError when the certificate or key cannot be used.
  PictureListener(const PictureStore& store, const TlsFiles& tls);
  PictureListener(const PictureListener&) = delete;
  PictureListener& operator=(const PictureListener&) = delete;

  int bind(const Endpoint& endpoint) { return BindListener(server_, endpoint, "pictures"); }
  bool run() { return server_.listen_after_bind(); }
  bool running() const { return server_.is_running(); }
  void stop() { server_.stop(); }

 private:
  void picture(const httplib::Request& request, httplib::Response& response);

  const PictureStore& store_;
  RequestLog log_{"pictures"};
  httplib::SSLServer server_;
};

// The page served on /.
std::string IndexPage();

}  // namespace velmora::host
