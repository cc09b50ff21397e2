#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

// One upload of a picture, as the records keep it. Pictures are named by
// their bytes, so many uploads may share one; each upload has a record of
// its own under the picture's identifier, with its own deletion key and
// expiry, and the bytes go only once no record of the picture is live.
//
// Under the store's root (the data folder, or the bucket's prefix):
//   refs/<picture id>/<upload id>          the hash of the upload's deletion key
//   refs/<picture id>/<upload id>.deleted  left by a deletion, until the
//                                          picture's bytes are gone
// An upload id is "<expiry>-<32 hex digits>", the expiry in seconds since
// 1970 (0 for never), so that a listing of the picture's records tells which
// are live without reading one.

// Seconds since 1970; 0 is "never".
using UnixSeconds = std::int64_t;

constexpr std::string_view kReferencesFolder = "refs/";
constexpr std::string_view kDeletedSuffix = ".deleted";

// A fresh upload id expiring at `expires` (0: never); nothing when the
// system's random source fails.
std::optional<std::string> MakeUploadId(UnixSeconds expires);
// The expiry named by an upload id, or nothing when the text is not exactly
// an upload id this host makes (so only such texts become file names or keys).
std::optional<UnixSeconds> ExpiryOfUploadId(std::string_view uploadId);

// "refs/<picture id>/" and the two names under it.
std::string ReferencesOf(std::string_view pictureId);
std::string ReferenceKey(std::string_view pictureId, std::string_view uploadId);
std::string DeletedMarkKey(std::string_view pictureId, std::string_view uploadId);

// What the names under a picture's references folder say.
struct ReferenceCensus {
  bool any = false;   // the picture has had references (some may be dead)
  bool live = false;  // one of them is neither deleted nor expired at `now`
  // While live: when the last live one expires, 0 when one never does.
  UnixSeconds liveUntil = 0;
};
ReferenceCensus CountReferences(const std::vector<std::string>& names, UnixSeconds now);

// Whether the picture may be served: it has a live reference, or none at
// all (it was stored before records were kept, or its upload broke off
// between its bytes and its record).
inline bool Servable(const ReferenceCensus& census) { return census.live || !census.any; }

UnixSeconds UnixNow();

// A deletion key: 256 bits from OpenSSL's CSPRNG as 64 hex digits, shown to
// the uploader once; the records keep only its SHA-256.
struct DeletionKey {
  std::string text;
  std::string hashHex;
};
std::optional<DeletionKey> MakeDeletionKey();
std::string HashDeletionKey(std::string_view key);
// Compares the hash of `presented` with `storedHashHex` in constant time.
bool DeletionKeyMatches(std::string_view presented, std::string_view storedHashHex);

}  // namespace velmora::host
