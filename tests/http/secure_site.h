#pragma once

#include <filesystem>
#include <string>

#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

// An HTTPS site on 127.0.0.1, a ScriptedServer whose certificate names only
// what `subjectAltName` lists (OpenSSL's "DNS:...,IP:..." form), signed by a
// fresh authority of its own. "/" answers "secure"; "/away" redirects to
// `redirectTarget`.
class SecureSite final {
 public:
  explicit SecureSite(const std::string& subjectAltName, std::string redirectTarget = {});

  // "127.0.0.1:PORT"
  std::string origin() const { return server_.origin(); }
  // The authority's certificate, to trust through VELMORA_CA_FILE.
  std::filesystem::path caFile() const;
  const ScriptedServer& server() const { return server_; }

 private:
  TempDir scratch_;
  ScriptedServer server_;
};

}  // namespace velmora::testing
