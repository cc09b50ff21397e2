#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::testing {

struct SamplePicture {
  std::string name;   // for test output
  std::string bytes;  // a whole small picture whose bytes depend on the seed
  std::string extension;  // as the host names it
  std::string mimeType;
};

void PrintTo(const SamplePicture& picture, std::ostream* out);

// One sample of every format the host accepts.
std::vector<SamplePicture> SamplesOfEveryFormat(unsigned seed);
// A whole PNG of exactly `size` bytes (at least 80) whose content depends
// on the seed: one pixel, and the rest in an ancillary chunk.
std::string SamplePng(unsigned seed, std::size_t size = 4096);
// A whole PNG whose ancillary chunk holds `data`.
std::string SamplePngCarrying(unsigned seed, const std::string& data);

std::string Sha256Hex(const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// Names in the folder, temporary files included.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

}  // namespace velmora::testing
