#pragma once

#include <filesystem>

#include "host/tls/openssl_handles.h"

namespace velmora::host {

// PEM files written whole or not at all: a temporary file in the same folder,
// flushed and renamed. Throw CertificateError.
void WriteCertificateFile(const std::filesystem::path& path, X509* certificate);
// Readable by the owner only.
void WriteKeyFile(const std::filesystem::path& path, EVP_PKEY* key);

// Nothing when the file is missing or holds no PEM of that kind.
Certificate ReadCertificateFile(const std::filesystem::path& path);
PrivateKey ReadKeyFile(const std::filesystem::path& path);

}  // namespace velmora::host
