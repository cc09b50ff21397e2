#include "host/tls/pem_files.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include "host/tls/certificates.h"
#include "text/unique_fd.h"

namespace velmora::host {

namespace {

void WriteAtomically(const std::filesystem::path& path, mode_t mode,
                     const std::function<bool(FILE*)>& writePem) {
  std::string temporary = path.string() + ".XXXXXX";
  UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) {
    throw CertificateError("cannot create " + path.string() + ": " +
                           std::generic_category().message(errno));
  }
  fchmod(fd.get(), mode);
  File file(fdopen(fd.get(), "w"));
  // The stream closes the descriptor from now on.
  if (file) fd.release();
  const bool written = file && writePem(file.get()) && std::fflush(file.get()) == 0 &&
                       fsync(fileno(file.get())) == 0;
  const int error = errno;
  file.reset();
  fd.reset();
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    throw CertificateError("cannot write " + path.string() + ": " +
                           std::generic_category().message(written ? errno : error));
  }
}

File OpenForReading(const std::filesystem::path& path) {
  return File(std::fopen(path.c_str(), "re"));
}

}  // namespace

void WriteCertificateFile(const std::filesystem::path& path, X509* certificate) {
  WriteAtomically(path, 0644, [&](FILE* file) { return PEM_write_X509(file, certificate) == 1; });
}

void WriteKeyFile(const std::filesystem::path& path, EVP_PKEY* key) {
  WriteAtomically(path, 0600, [&](FILE* file) {
    return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

Certificate ReadCertificateFile(const std::filesystem::path& path) {
  File file = OpenForReading(path);
  if (!file) return nullptr;
  Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  // A missing or damaged file is an answer here, not an error to report later.
  if (!certificate) ERR_clear_error();
  return certificate;
}

PrivateKey ReadKeyFile(const std::filesystem::path& path) {
  File file = OpenForReading(path);
  if (!file) return nullptr;
  PrivateKey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key) ERR_clear_error();
  return key;
}

}  // namespace velmora::host
