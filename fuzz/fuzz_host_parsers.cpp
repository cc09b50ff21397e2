// The host parses identifiers straight from request paths, endpoints from
// its command line, and forms, ranges, tokens and picture heads from
// requests: any bytes must give a value or a clean refusal.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/app/options.h"
#include "host/ingest/multipart.h"
#include "host/ingest/picture_check.h"
#include "host/ingest/upload_expiry.h"
#include "host/ingest/upload_tokens.h"
#include "host/server/byte_range.h"
#include "host/server/request_log.h"
#include "host/store/picture_id.h"
#include "host/store/upload_reference.h"

namespace {

class DiscardingSink final : public velmora::host::MultipartReader::Sink {
 public:
  bool begin(const velmora::host::PartHead& head) override {
    return !head.carriesFile() || head.name.size() < 1000;
  }
  bool data(const char*, std::size_t) override { return true; }
  bool end() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  velmora::host::ParsePictureId(bytes);
  try {
    velmora::host::ParseEndpoint(bytes);
  } catch (const velmora::host::OptionError&) {
  }
  velmora::host::AnswerRange(bytes, size);
  velmora::host::WithoutSecrets(bytes);
  velmora::host::DecodeQueryValue(bytes);
  velmora::host::ChooseExpiry(bytes, {std::chrono::seconds(86400), std::nullopt});
  velmora::host::ExpiryOfUploadId(bytes);
  velmora::host::DeletionKeyMatches(bytes, bytes);
  velmora::host::UploadTokens::FromText(bytes).accepts(bytes);
  const auto format = velmora::SniffPictureFormat(std::span<const std::uint8_t>(data, size));
  velmora::host::PlausiblePicture(
      format, std::span<const std::uint8_t>(data, std::min(size, velmora::host::kPictureHeadBytes)),
      size);
  // The first line is the Content-Type; the rest is the body, fed in two
  // pieces cut where the input says.
  const auto newline = bytes.find('\n');
  if (newline != std::string::npos) {
    const std::string_view type = std::string_view(bytes).substr(0, newline);
    velmora::host::IsFormData(type);
    if (const auto boundary = velmora::host::FormDataBoundary(type)) {
      DiscardingSink sink;
      velmora::host::MultipartReader reader(*boundary, sink);
      const std::string_view body = std::string_view(bytes).substr(newline + 1);
      const std::size_t cut = body.empty() ? 0 : data[0] % body.size();
      reader.feed(body.data(), cut);
      reader.feed(body.data() + cut, body.size() - cut);
    }
  }
  return 0;
}
