#include "host/s3/s3_file_body.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "text/c_handle.h"

namespace velmora {
S3Result<S3Body> BodyOfDescriptor(int fd, const std::string& operation) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    return FileFailure(operation, std::string("cannot examine the body file: ") +
                                      std::strerror(fd < 0 ? EBADF : errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return FileFailure(operation, "the body is not a regular file");
  }
  return S3Body{fd, static_cast<std::uint64_t>(info.st_size)};
}

S3Result<std::string> Sha256HexOfBody(const S3Body& body, const std::string& operation) {
  const CHandle<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return FileFailure(operation, "cannot start a SHA-256 digest");
  }
  if (body.bytes != nullptr) EVP_DigestUpdate(context.get(), body.bytes, body.size);
  std::vector<char> buffer(64 * 1024);
  std::uint64_t offset = 0;
  while (body.bytes == nullptr && offset < body.size) {
    const ssize_t got = pread(body.fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return FileFailure(operation, std::string("cannot read the body: ") + std::strerror(errno));
    }
    if (got == 0) return FileFailure(operation, "the body file shrank while being read");
    const std::uint64_t useful =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(got), body.size - offset);
    EVP_DigestUpdate(context.get(), buffer.data(), useful);
    offset += useful;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

std::size_t ReadBodyCallback(char* buffer, std::size_t size, std::size_t count, void* opaque) {
  auto* cursor = static_cast<S3BodyCursor*>(opaque);
  const std::uint64_t left = cursor->body.size - cursor->offset;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  if (wanted == 0) return 0;
  if (cursor->body.bytes != nullptr) {
    std::memcpy(buffer, cursor->body.bytes + cursor->offset, wanted);
    cursor->offset += wanted;
    return wanted;
  }
  ssize_t got;
  do {
    got = pread(cursor->body.fd, buffer, wanted, static_cast<off_t>(cursor->offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    cursor->error = errno;
    return CURL_READFUNC_ABORT;
  }
  if (got == 0) {
    // The size was announced in Content-Length; fewer bytes cannot be sent.
    cursor->shrank = true;
    return CURL_READFUNC_ABORT;
  }
  cursor->offset += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

int SeekBodyCallback(void* opaque, long long offset, int origin) {
  auto* cursor = static_cast<S3BodyCursor*>(opaque);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > cursor->body.size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  cursor->offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace velmora
