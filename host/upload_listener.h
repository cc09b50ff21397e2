#pragma once

#include <httplib.h>

#include <cstdint>

#include "host/listener.h"
#include "host/options.h"
#include "host/picture_store.h"
#include "host/request_log.h"

namespace velmora::host {

// The plain-HTTP side: POST /wb/x.php with the picture's raw bytes as the
// body (any query) stores it and answers {"id":"<sha256>.<ext>","size":N}.
class UploadListener final {
 public:
  UploadListener(const PictureStore& store, std::uint64_t maxSize);
  UploadListener(const UploadListener&) = delete;
  UploadListener& operator=(const UploadListener&) = delete;

  int bind(const Endpoint& endpoint) { return BindListener(server_, endpoint, "uploads"); }
  // Serves until stop(); false when the listener failed.
  bool run() { return server_.listen_after_bind(); }
  bool running() const { return server_.is_running(); }
  void stop() { server_.stop(); }

 private:
  void upload(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader);

  const PictureStore& store_;
  std::uint64_t maxSize_;
  RequestLog log_{"upload"};
  httplib::Server server_;
};

}  // namespace velmora::host
