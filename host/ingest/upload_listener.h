#pragma once

#include <cstdint>
#include <string>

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
  // Take Exif, XMP, comments and the like out of JPEG, PNG and GIF
  // pictures before they are named and stored.
  bool stripMetadata = true;
};

// The plain-HTTP side: POST /wb/x.php or /upload (any query) with the
// picture as the body, raw or as the first file part of a
// multipart/form-data form. It is stored and answered with
// {"id":"<sha256>.<ext>","size":N,"url":"<public base>/large/<id>"}; "id"
// stays first, as the desktop client takes the first quoted value. Unless
// told to keep it, the metadata of JPEG, PNG and GIF pictures is taken out
// first, and the picture is named by the SHA-256 of what is stored.
// GET /healthz tells whether the store answers, without a token.
class UploadListener final : public RequestHandler {
 public:
  UploadListener(PictureStore& store, StoreHealth& health, UploadSettings settings);

  // Before the first request.
  void setPublicBase(std::string base) { settings_.publicBase = std::move(base); }

  Start start(const RequestHead& head) override;
  Reply refusal(int status, const std::string& message) const override;

  bool stripsMetadata() const { return settings_.stripMetadata; }

  // The reply to a stored picture.
  std::string storedReply(const std::string& id, std::uint64_t size) const;

 private:
  PictureStore& store_;
  StoreHealth& health_;
  UploadSettings settings_;
};

}  // namespace velmora::host
