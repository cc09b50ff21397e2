#include "host/store/picture_id.h"

#include <algorithm>
#include <array>

namespace velmora::host {

namespace {

constexpr std::size_t kHexLength = 64;

// One format per extension; both PCX kinds share "pcx" and its MIME type.
constexpr std::array kServedFormats{PictureFormat::Jpeg,   PictureFormat::Png,  PictureFormat::Gif,
                                    PictureFormat::Bmp,    PictureFormat::Webp, PictureFormat::Icon,
                                    PictureFormat::Cursor, PictureFormat::Pcx8};

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string MakePictureId(std::string_view sha256Hex, PictureFormat format) {
  std::string id(sha256Hex);
  id += '.';
  id += ExtensionOf(format);
  return id;
}

std::optional<PictureFormat> ParsePictureId(std::string_view id) {
  if (id.size() <= kHexLength + 1 || id[kHexLength] != '.') return std::nullopt;
  if (!std::all_of(id.begin(), id.begin() + kHexLength, IsLowerHex)) return std::nullopt;
  const std::string_view extension = id.substr(kHexLength + 1);
  for (PictureFormat format : kServedFormats) {
    if (ExtensionOf(format) == extension) return format;
  }
  return std::nullopt;
}

}  // namespace velmora::host
