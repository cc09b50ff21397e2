#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/ingest/deletion_route.h"
#include "host/ingest/rate_limit.h"
#include "host/ingest/upload_expiry.h"
#include "host/ingest/upload_tokens.h"
#include "host/server/exchange.h"
#include "host/store/picture_store.h"
#include "host/store/store_health.h"

namespace velmora::host {

struct UploadSettings {
  std::uint64_t maxSize = 0;
  // The start of the links in replies: https://HOST[:PORT] or --public-url.
  std::string publicBase;
  UploadTokens tokens;
  // The start of deletion links: http://HOST:PORT of this listener, or
  // where uploaders reach it from outside (--public-upload-url).
  std::string uploadBase;
  ExpiryPolicy expiry;
  // Uploads a minute for each token and each client address; 0: no limit.
  unsigned perMinutePerToken = 0;
  unsigned perMinutePerAddress = 0;
  // Take Exif, XMP, comments and the like out of JPEG, PNG and GIF
  // pictures before they are named and stored.
  bool stripMetadata = true;
};

// The plain-HTTP side: POST /wb/x.php or /upload (any query) with the
// picture as the body, raw or as the first file part of a
// multipart/form-data form. It is stored and answered with
// {"id":"<sha256>.<ext>","size":N,"url":"<public base>/large/<id>",
// "delete_url":"<upload base>/delete/..."}; "id" stays first, as the
// desktop client takes the first quoted value, and fields only ever come
// after the ones there are. How long the upload lasts is asked with
// `expire` (query parameter, X-Expire header or form field: 30s, 15m, 12h,
// 7d). Each upload has a deletion link of its own (deletion_route.h).
// Unless told to keep it, the metadata of JPEG, PNG and GIF pictures is
// taken out first, and the picture is named by the SHA-256 of what is stored.
// GET /healthz tells whether the store answers, without a token. GET / is
// the upload page for browsers (web_page.h).
class UploadListener final : public RequestHandler {
 public:
  UploadListener(PictureStore& store, UploadRecords& records, StoreHealth& health,
                 UploadSettings settings);

  // Before the first request.
  void setPublicBase(std::string base) { settings_.publicBase = std::move(base); }
  void setUploadBase(std::string base) { settings_.uploadBase = std::move(base); }
  const ExpiryPolicy& expiry() const { return settings_.expiry; }
  UploadRecords& records() const { return records_; }

  Start start(const RequestHead& head) override;
  Reply refusal(int status, const std::string& message) const override;

  bool stripsMetadata() const { return settings_.stripMetadata; }

  // The reply to a stored picture.
  std::string storedReply(const std::string& id, std::uint64_t size,
                          const std::string& deletionTarget) const;

 private:
  // 429 with Retry-After once the client or its token has had its share.
  std::optional<Reply> overLimit(const RequestHead& head) const;

  PictureStore& store_;
  UploadRecords& records_;
  StoreHealth& health_;
  UploadSettings settings_;
  DeletionRoute deletions_;
  std::unique_ptr<RateLimit> perToken_;
  std::unique_ptr<RateLimit> perAddress_;
};

}  // namespace velmora::host
