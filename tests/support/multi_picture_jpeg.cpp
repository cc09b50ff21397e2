#include "tests/support/multi_picture_jpeg.h"

#include <cstdint>

#include "tests/support/sample_pictures.h"

namespace velmora::testing {

namespace {

std::string Be16(unsigned value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string Be32(std::uint32_t value) { return Be16(value >> 16) + Be16(value & 0xFFFF); }

// One entry of the index's IFD: tag, type, count, and the value itself or
// its offset from the start of the TIFF header.
std::string IfdEntry(unsigned tag, unsigned type, std::uint32_t count, const std::string& value) {
  return Be16(tag) + Be16(type) + Be32(count) + value;
}

}  // namespace

std::string MultiPictureJpeg(const std::vector<std::string>& images) {
  constexpr unsigned kLong = 4;
  constexpr unsigned kUndefined = 7;
  constexpr std::uint32_t kEntryCount = 3;
  constexpr std::uint32_t kIfdAt = 8;  // right after the TIFF header
  constexpr std::uint32_t kIfdSize = 2 + kEntryCount * 12 + 4;
  const auto imageCount = static_cast<std::uint32_t>(images.size());
  // The segment's size is known before the offsets: 16 bytes an image.
  const std::uint32_t indexSize = kIfdAt + kIfdSize + 16 * imageCount;
  const std::size_t segmentSize = 2 + 2 + 4 + indexSize;  // marker, length, "MPF\0", index
  // Offsets count from the TIFF header, which starts after SOI, the
  // marker, the length and the tag.
  const std::uint32_t headerAt = 2 + 4 + 4;

  std::string entries;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto size = static_cast<std::uint32_t>(images[i].size() + (i == 0 ? segmentSize : 0));
    // The first is the primary image (baseline), the others of no declared
    // kind, as an HDR photo's gain map is.
    entries += Be32(i == 0 ? 0x20030000u : 0u) + Be32(size) + Be32(i == 0 ? 0 : at - headerAt) +
               Be16(0) + Be16(0);
    at += size;
  }
  const std::string index =
      std::string("MM\0\x2A", 4) + Be32(kIfdAt) + Be16(kEntryCount) +
      IfdEntry(0xB000, kUndefined, 4, "0100") + IfdEntry(0xB001, kLong, 1, Be32(imageCount)) +
      IfdEntry(0xB002, kUndefined, 16 * imageCount, Be32(kIfdAt + kIfdSize)) + Be32(0) + entries;
  const std::string segment = std::string("\xFF\xE2") +
                              Be16(static_cast<unsigned>(segmentSize - 2)) +
                              std::string("MPF\0", 4) + index;

  std::string file =
      images.empty() ? std::string() : images[0].substr(0, 2) + segment + images[0].substr(2);
  for (std::size_t i = 1; i < images.size(); ++i) file += images[i];
  return file;
}

std::string SampleMultiPictureJpeg(unsigned seed) {
  auto jpeg = [](unsigned of) {
    for (const SamplePicture& sample : SamplesOfEveryFormat(of)) {
      if (sample.name == "jpeg") return sample.bytes;
    }
    return std::string();
  };
  return MultiPictureJpeg({jpeg(seed), jpeg(seed + 1)});
}

}  // namespace velmora::testing
