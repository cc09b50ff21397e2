#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::testing {

struct SamplePicture {
  std::string name;       // for test output
  std::string bytes;      // recognisable start, then filler that depends on the seed
  std::string extension;  // as the host names it
  std::string mimeType;
};

void PrintTo(const SamplePicture& picture, std::ostream* out);

// One sample of every format the host accepts.
std::vector<SamplePicture> SamplesOfEveryFormat(unsigned seed);
// A PNG-looking picture of `size` bytes whose content depends on the seed.
std::string SamplePng(unsigned seed, std::size_t size = 4096);

std::string Sha256Hex(const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// Names in the folder, temporary files included.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

}  // namespace velmora::testing
