#include "tests/support/sample_pictures.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velmora::testing {

namespace {

std::string Filler(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string Le16(unsigned value) { return Bytes({int(value & 0xFF), int((value >> 8) & 0xFF)}); }
std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }
std::string Be32(std::uint32_t value) {
  return Bytes(
      {int(value >> 24), int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)});
}

std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
  return Be32(static_cast<std::uint32_t>(data.size())) + typed + Be32(crc);
}

// A 1 x 1 grey PNG up to its last chunk, which the callers add.
std::string PngStart(unsigned seed) {
  const std::string pixel = Bytes({0, int(seed & 0xFF)});  // filter byte, grey value
  uLongf packedSize = compressBound(2);
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(pixel.data()), 2);
  packed.resize(packedSize);
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", Be32(1) + Be32(1) + Bytes({8, 0, 0, 0, 0})) +
         PngChunk("IDAT", packed);
}

// Data sub-blocks of a GIF holding `data`.
std::string SubBlocks(const std::string& data) {
  std::string blocks;
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string piece = data.substr(at, 255);
    blocks += static_cast<char>(piece.size());
    blocks += piece;
  }
  return blocks + '\0';
}

// 1 x 1 pixel, two colours, a comment holding the filler.
std::string Gif(const std::string& version, const std::string& filler) {
  return version + Le16(1) + Le16(1) + Bytes({0x80, 0, 0}) + Bytes({0, 0, 0, 255, 255, 255}) +
         Bytes({0x21, 0xFE}) + SubBlocks(filler) + Bytes({0x2C}) + Le16(0) + Le16(0) + Le16(1) +
         Le16(1) + Bytes({0, 2, 2, 0x44, 0x01, 0, 0x3B});
}

// 8 x 8 grey, one flat block; the filler in a comment.
std::string Jpeg(const std::string& filler) {
  std::string quantisation = Bytes({0xFF, 0xDB, 0, 67, 0});
  quantisation += std::string(64, '\1');
  const std::string counts = Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return Bytes({0xFF, 0xD8, 0xFF, 0xFE}) +
         Bytes({int((filler.size() + 2) >> 8), int((filler.size() + 2) & 0xFF)}) + filler +
         quantisation + Bytes({0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}) +
         Bytes({0xFF, 0xC4, 0, 20, 0x00}) + counts + Bytes({0}) + Bytes({0xFF, 0xC4, 0, 20, 0x10}) +
         counts + Bytes({0}) + Bytes({0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0}) +
         Bytes({0x3F, 0xFF, 0xD9});
}

// 16 x 20 pixels of 24 bits.
std::string Bmp(const std::string& filler) {
  const std::string pixels = filler.substr(0, 48 * 20);
  return "BM" + Le32(54 + pixels.size()) + Le32(0) + Le32(54) + Le32(40) + Le32(16) + Le32(20) +
         Le16(1) + Le16(24) + Le32(0) + Le32(pixels.size()) + Le32(2835) + Le32(2835) + Le32(0) +
         Le32(0) + pixels;
}

// A 16 x 16 bitmap of 32 bits with its mask, in a directory of one.
std::string Icon(unsigned type, const std::string& filler) {
  std::string bitmap = Le32(40) + Le32(16) + Le32(32) + Le16(1) + Le16(32) + Le32(0) +
                       Le32(16 * 16 * 4 + 64) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  bitmap += filler.substr(0, 16 * 16 * 4);
  bitmap += std::string(64, '\0');
  return Bytes({0, 0}) + Le16(type) + Le16(1) + Bytes({16, 16, 0, 0}) + Le16(1) + Le16(32) +
         Le32(static_cast<std::uint32_t>(bitmap.size())) + Le32(22) + bitmap;
}

std::string PcxHeader(int version, int bits, unsigned lineBytes) {
  std::string header = Bytes({0x0A, version, 1, bits}) + Le16(0) + Le16(0) + Le16(15) + Le16(15) +
                       Le16(72) + Le16(72) + std::string(48, '\0') + Bytes({0, 1}) +
                       Le16(lineBytes) + Le16(1);
  header.resize(128, '\0');
  return header;
}

// Run-length coded: bytes that look like a run's count go as a run of one.
std::string PcxData(const std::string& plain) {
  std::string coded;
  for (char c : plain) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0xC0) coded += '\xC1';
    coded += c;
  }
  return coded;
}

std::string WebpLossless(const std::string& filler) {
  // VP8L signature, 1 x 1, then the filler as the coded stream.
  std::string data = Bytes({0x2F, 0, 0, 0, 0}) + filler;
  if (data.size() % 2) data += '\0';
  std::string riff = "WEBPVP8L" + Le32(static_cast<std::uint32_t>(data.size())) + data;
  return "RIFF" + Le32(static_cast<std::uint32_t>(riff.size())) + riff;
}

}  // namespace

void PrintTo(const SamplePicture& picture, std::ostream* out) { *out << picture.name; }

std::vector<SamplePicture> SamplesOfEveryFormat(unsigned seed) {
  const std::string filler = Filler(seed, 1024);
  return {
      {"jpeg", Jpeg(filler), "jpg", "image/jpeg"},
      {"png", SamplePng(seed, 1000), "png", "image/png"},
      {"gif87a", Gif("GIF87a", filler), "gif", "image/gif"},
      {"gif89a", Gif("GIF89a", filler), "gif", "image/gif"},
      {"bmp", Bmp(filler), "bmp", "image/bmp"},
      {"webp", WebpLossless(filler), "webp", "image/webp"},
      {"ico", Icon(1, filler), "ico", "image/vnd.microsoft.icon"},
      {"cur", Icon(2, filler), "cur", "image/x-win-bitmap"},
      {"pcx8",
       PcxHeader(5, 8, 16) + PcxData(filler.substr(0, 256)) + '\x0C' + filler.substr(0, 768), "pcx",
       "image/vnd.zbrush.pcx"},
      {"pcx1", PcxHeader(3, 1, 2) + PcxData(filler.substr(0, 32)), "pcx", "image/vnd.zbrush.pcx"},
  };
}

std::string SamplePng(unsigned seed, std::size_t size) {
  const std::string start = PngStart(seed);
  const std::size_t frame = start.size() + 12 + 12;  // the filler's chunk and IEND
  if (size < frame) throw std::invalid_argument("a sample PNG needs at least 80 bytes");
  return start + PngChunk("vlMr", Filler(seed, size - frame)) + PngChunk("IEND", "");
}

std::string SamplePngCarrying(unsigned seed, const std::string& data) {
  return PngStart(seed) + PngChunk("vlMr", data) + PngChunk("IEND", "");
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmora::testing
