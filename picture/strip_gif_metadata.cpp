#include <cstring>
#include <string_view>

#include "picture/strip_metadata.h"

namespace velmora {

namespace {

StripOutcome Malformed(std::string_view why) {
  return {std::nullopt, StripProblem::kMalformed, "broken GIF: " + std::string(why)};
}

constexpr std::uint8_t kImage = 0x2C, kExtension = 0x21, kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControl = 0xF9, kPlainText = 0x01, kApplication = 0xFF;

// The end of the data sub-blocks that start at `from` (past their empty
// terminator); nothing when the bytes end first.
std::optional<std::size_t> SubBlocksEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
  std::size_t at = from;
  while (at < bytes.size()) {
    const std::size_t length = bytes[at];
    at += 1 + length;
    if (length == 0) return at;
  }
  return std::nullopt;
}

std::size_t ColourTableBytes(std::uint8_t flags) {
  return (flags & 0x80u) != 0 ? 3u * (std::size_t{2} << (flags & 0x07u)) : 0;
}

// Application extensions that change how the picture plays or looks:
// looping and the ICC profile. XMP, IPTC and every vendor's own go.
bool KeptApplication(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at + 3 + 11 > bytes.size() || bytes[at + 2] != 11) return false;
  const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at + 3), 11);
  return name == "NETSCAPE2.0" || name == "ANIMEXTS1.0" || name == "ICCRGBG1012";
}

}  // namespace

StripOutcome StripGifMetadata(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < 13 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 &&
                    std::memcmp(bytes.data(), "GIF89a", 6) != 0)) {
    return Malformed("no GIF signature");
  }
  const std::size_t screenEnd = 13 + ColourTableBytes(bytes[10]);
  if (screenEnd > size) return Malformed("it ends inside its colour table");
  StrippedPicture out;
  out.keep(0, screenEnd);
  bool sawImage = false;
  std::size_t at = screenEnd;
  while (true) {
    if (at >= size) {
      if (sawImage) break;  // no trailer: viewers show it all the same
      return Malformed("it ends before its first image");
    }
    const std::uint8_t introducer = bytes[at];
    if (introducer == kTrailer) {
      out.keep(at, 1);
      break;  // whatever follows the trailer goes
    }
    bool kept = false;
    std::size_t dataFrom = 0;
    if (introducer == kImage) {
      if (at + 10 > size) {
        return sawImage ? StripOutcome{std::move(out), StripProblem::kNotStrippable, {}}
                        : Malformed("it ends inside an image header");
      }
      dataFrom = at + 10 + ColourTableBytes(bytes[at + 9]) + 1;  // and the LZW code size
      kept = true;
      sawImage = true;
    } else if (introducer == kExtension) {
      if (at + 2 > size) {
        if (sawImage) break;
        return Malformed("it ends inside an extension");
      }
      const std::uint8_t label = bytes[at + 1];
      kept = label == kGraphicControl || label == kPlainText ||
             (label == kApplication && KeptApplication(bytes, at));
      dataFrom = at + 2;
    } else {
      return Malformed("a block that is no image, extension or trailer");
    }
    const std::optional<std::size_t> end =
        dataFrom <= size ? SubBlocksEnd(bytes, dataFrom) : std::nullopt;
    if (!end || *end > size) {
      // Cut off inside a block: an image keeps what arrived of it.
      if (!sawImage) return Malformed("it ends inside a block");
      if (kept) out.keep(at, size - at);
      break;
    }
    if (kept) out.keep(at, *end - at);
    at = *end;
  }
  return {std::move(out), StripProblem::kNotStrippable, {}};
}

}  // namespace velmora
