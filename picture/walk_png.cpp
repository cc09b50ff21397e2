#include <zlib.h>

#include "picture/byte_order.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

namespace {

constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Name(std::span<const std::uint8_t> type) {
  return std::string(reinterpret_cast<const char*>(type.data()), 4);
}

// The chunks a decoder must understand (uppercase first letter) that it does.
bool KnownCritical(const std::string& name) {
  return name == "IHDR" || name == "PLTE" || name == "IDAT" || name == "IEND";
}

}  // namespace

// Signature, then chunks (length, type, data, CRC) from IHDR to IEND, each
// CRC checked. APNG's frames and every other ancillary chunk pass.
WalkTask WalkPng(WalkInput& input, std::size_t signatureTaken) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  std::span<const std::uint8_t> bytes = co_await input.bytes(8 - signatureTaken);
  if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
      kSignature.substr(signatureTaken)) {
    co_return "the PNG signature is broken";
  }
  bool first = true;
  bool sawData = false;
  for (;;) {
    bytes = co_await input.bytes(8);
    const std::uint32_t length = Be32(bytes, 0);
    const std::string name = Name(bytes.subspan(4));
    if (length > kMaxChunkLength) co_return "a PNG chunk declares more than 2 GiB";
    for (std::uint8_t c : bytes.subspan(4)) {
      if (!IsLetter(c)) co_return "a PNG chunk has no valid type";
    }
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + 4, 4));
    if (first != (name == "IHDR")) co_return "a PNG must start with one IHDR chunk";
    if (name[0] >= 'A' && name[0] <= 'Z' && !KnownCritical(name)) {
      co_return "the PNG has an unknown critical chunk " + name;
    }
    if (first) {
      if (length != 13) co_return "the PNG's IHDR chunk is not 13 bytes";
      bytes = co_await input.bytes(13);
      crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), 13));
      if (Fault fault = SizeFault("a PNG", Be32(bytes, 0), Be32(bytes, 4))) co_return fault;
      first = false;
    } else {
      if (name == "IEND" && length != 0) co_return "the PNG's IEND chunk is not empty";
      if (name == "IDAT") sawData = true;
      co_await input.skip(length, &crc);
    }
    bytes = co_await input.bytes(4);
    if (Be32(bytes, 0) != crc) co_return "the CRC of the PNG's " + name + " chunk does not match";
    if (name == "IEND") {
      if (!sawData) co_return "the PNG has no IDAT chunk";
      co_return std::nullopt;
    }
  }
}

}  // namespace velmora::walk
