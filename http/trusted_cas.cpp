#include "http/trusted_cas.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace velmora {
namespace {

std::optional<std::string> ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return std::nullopt;
  }
  return contents;
}

}  // namespace

std::string TrustSystemAndExtraAuthorities(CURL* handle) {
  const char* extraPath = std::getenv("VELMORA_CA_FILE");
  if (extraPath == nullptr || *extraPath == '\0') {
    return {};
  }
  std::optional<std::string> extra = ReadWholeFile(extraPath);
  if (!extra) {
    return {};
  }
  // A CA blob replaces curl's bundle file instead of adding to it, so the
  // bundle goes in first; the system's hashed folder stays in use as well.
  std::string bundle;
  char* systemBundle = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemBundle) == CURLE_OK &&
      systemBundle != nullptr) {
    bundle = ReadWholeFile(systemBundle).value_or(std::string());
  }
  bundle += "\n";
  bundle += *extra;

  curl_blob blob{};
  blob.data = bundle.data();
  blob.len = bundle.size();
  blob.flags = CURL_BLOB_COPY;
  curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  return extraPath;
}

}  // namespace velmora
