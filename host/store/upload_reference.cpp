#include "host/store/upload_reference.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

namespace velmora::host {

namespace {

constexpr std::size_t kUploadRandomBytes = 16;
constexpr std::size_t kKeyRandomBytes = 32;
// Expiries past the year 9999 are refused before they get here.
constexpr std::size_t kMaxExpiryDigits = 12;

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xf];
  }
  return hex;
}

std::optional<std::string> RandomHex(std::size_t bytes) {
  unsigned char random[64];
  if (bytes > sizeof random || RAND_bytes(random, static_cast<int>(bytes)) != 1) {
    return std::nullopt;
  }
  std::string hex = Hex(random, bytes);
  OPENSSL_cleanse(random, sizeof random);
  return hex;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::optional<std::string> MakeUploadId(UnixSeconds expires) {
  std::optional<std::string> random = RandomHex(kUploadRandomBytes);
  if (!random || expires < 0) return std::nullopt;
  return std::to_string(expires) + "-" + *random;
}

std::optional<UnixSeconds> ExpiryOfUploadId(std::string_view uploadId) {
  const std::size_t dash = uploadId.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > kMaxExpiryDigits) return std::nullopt;
  const std::string_view digits = uploadId.substr(0, dash);
  const std::string_view random = uploadId.substr(dash + 1);
  if (random.size() != 2 * kUploadRandomBytes ||
      !std::all_of(random.begin(), random.end(), IsLowerHex)) {
    return std::nullopt;
  }
  // One spelling per number: no leading zeros, no sign.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  UnixSeconds expires = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expires);
  if (error != std::errc() || end != digits.data() + digits.size() || expires < 0) {
    return std::nullopt;
  }
  return expires;
}

std::string ReferencesOf(std::string_view pictureId) {
  return std::string(kReferencesFolder) + std::string(pictureId) + "/";
}

std::string ReferenceKey(std::string_view pictureId, std::string_view uploadId) {
  return ReferencesOf(pictureId) + std::string(uploadId);
}

std::string DeletedMarkKey(std::string_view pictureId, std::string_view uploadId) {
  return ReferenceKey(pictureId, uploadId) + std::string(kDeletedSuffix);
}

ReferenceCensus CountReferences(const std::vector<std::string>& names, UnixSeconds now) {
  ReferenceCensus census;
  std::set<std::string_view> deleted;
  for (const std::string& name : names) {
    if (name.ends_with(kDeletedSuffix)) {
      deleted.insert(std::string_view(name).substr(0, name.size() - kDeletedSuffix.size()));
    }
  }
  bool forever = false;
  for (const std::string& name : names) {
    // Anything else there (a half-written file) still says the picture
    // has had references.
    census.any = true;
    const std::optional<UnixSeconds> expires = ExpiryOfUploadId(name);
    if (!expires || deleted.contains(name)) continue;
    if (*expires != 0 && *expires <= now) continue;
    const bool first = !census.live;
    census.live = true;
    if (*expires == 0) {
      census.liveUntil = 0;
      forever = true;
    } else if (!forever && (first || *expires > census.liveUntil)) {
      census.liveUntil = *expires;
    }
  }
  return census;
}

UnixSeconds UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<DeletionKey> MakeDeletionKey() {
  std::optional<std::string> text = RandomHex(kKeyRandomBytes);
  if (!text) return std::nullopt;
  DeletionKey key;
  key.hashHex = HashDeletionKey(*text);
  key.text = std::move(*text);
  return key;
}

std::string HashDeletionKey(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  return Hex(digest, length);
}

bool DeletionKeyMatches(std::string_view presented, std::string_view storedHashHex) {
  const std::string hash = HashDeletionKey(presented);
  // Both are 64 hex digits when the record is sound; a record of another
  // length never matches, and the comparison itself takes the same time
  // whatever the bytes.
  if (storedHashHex.size() != hash.size()) return false;
  return CRYPTO_memcmp(hash.data(), storedHashHex.data(), hash.size()) == 0;
}

}  // namespace velmora::host
