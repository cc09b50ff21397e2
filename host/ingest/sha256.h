#pragma once

#include <cstddef>
#include <string>

#include "host/tls/openssl_handles.h"

namespace velmora::host {

// SHA-256 over bytes that arrive piece by piece, so a picture never has to be
// held whole in memory to be named.
class Sha256 final {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  // Lowercase hex of the digest; the object is spent afterwards.
  std::string finishHex();

 private:
  DigestContext context_;
};

}  // namespace velmora::host
