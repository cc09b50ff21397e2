#include "tests/support/sample_pictures.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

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

}  // namespace

void PrintTo(const SamplePicture& picture, std::ostream* out) { *out << picture.name; }

std::vector<SamplePicture> SamplesOfEveryFormat(unsigned seed) {
  const std::string filler = Filler(seed, 1000);
  return {
      {"jpeg", Bytes({0xFF, 0xD8, 0xFF, 0xE0}) + filler, "jpg", "image/jpeg"},
      {"png", "\x89PNG\r\n\x1a\n" + filler, "png", "image/png"},
      {"gif87a", "GIF87a" + filler, "gif", "image/gif"},
      {"gif89a", "GIF89a" + filler, "gif", "image/gif"},
      {"bmp", "BM" + filler, "bmp", "image/bmp"},
      {"webp", "RIFF" + Bytes({0x10, 0, 0, 0}) + "WEBPVP8 " + filler, "webp", "image/webp"},
      {"ico", Bytes({0, 0, 1, 0, 1, 0, 16, 16}) + filler, "ico", "image/vnd.microsoft.icon"},
      {"cur", Bytes({0, 0, 2, 0, 1, 0, 16, 16}) + filler, "cur", "image/x-win-bitmap"},
      {"pcx8", Bytes({0x0A, 5, 1, 8, 0, 0, 0, 0}) + filler, "pcx", "image/vnd.zbrush.pcx"},
      {"pcx1", Bytes({0x0A, 3, 1, 1, 0, 0, 0, 0}) + filler, "pcx", "image/vnd.zbrush.pcx"},
  };
}

std::string SamplePng(unsigned seed, std::size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  return bytes + Filler(seed, size - bytes.size());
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
