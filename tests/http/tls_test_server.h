#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

// An HTTPS server on 127.0.0.1 whose certificate names only what
// `subjectAltName` lists (OpenSSL's "DNS:...,IP:..." form), signed by a
// fresh authority of its own. "/" answers "secure"; "/away" redirects to
// `redirectTarget`.
class TlsTestServer final {
 public:
  TlsTestServer(const std::string& subjectAltName, std::string redirectTarget = {});
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // "127.0.0.1:PORT"
  std::string origin() const;
  // The authority's certificate, to trust through VELMORA_CA_FILE.
  std::filesystem::path caFile() const;

 private:
  TempDir scratch_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmora::testing
