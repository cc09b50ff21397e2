#pragma once

#include <filesystem>
#include <stdexcept>

namespace velmora::host {

class CertificateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TlsFiles {
  std::filesystem::path certificate;  // chain served to clients
  std::filesystem::path key;
  std::filesystem::path authority;  // what clients should trust
};

// Makes sure the data folder holds a local certificate authority (ca.pem,
// ca-key.pem) and a certificate for localhost, 127.0.0.1 and ::1 signed by
// it, creating what is missing, unusable or about to expire, and returns
// their paths. An existing authority is always reused, so clients that trust
// it keep working across restarts. Throws CertificateError.
TlsFiles EnsureLocalCertificates(const std::filesystem::path& dataDir);

}  // namespace velmora::host
