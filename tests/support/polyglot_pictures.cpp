#include "tests/support/polyglot_pictures.h"

#include "tests/support/multi_picture_jpeg.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {

namespace {

struct Stowaway {
  std::string name;
  std::string bytes;
};

std::vector<Stowaway> Stowaways() {
  return {
      {"Zip", std::string("PK\x03\x04\x14\0\0\0\0\0", 10) + "evil.html" + std::string(20, '\0')},
      {"Elf", std::string("\x7f"
                          "ELF\x02\x01\x01\0",
                          8) +
                  std::string(56, '\0')},
      {"Html", "<html><body><script>alert(document.cookie)</script></body></html>\n"},
      {"Script", "<?php system($_GET['c']); ?>\n#!/bin/sh\nrm -rf ~\n"},
  };
}

std::string Name(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

}  // namespace

void PrintTo(const Polyglot& polyglot, std::ostream* out) { *out << polyglot.name; }

std::vector<Polyglot> PolyglotsOfEveryFormat(unsigned seed) {
  std::vector<Polyglot> polyglots;
  const std::vector<SamplePicture> samples = SamplesOfEveryFormat(seed);
  for (const SamplePicture& sample : samples) {
    for (const Stowaway& stowaway : Stowaways()) {
      // A whole picture, then the stowaway.
      polyglots.push_back({Name(sample.name) + "Then" + stowaway.name,
                           sample.bytes + stowaway.bytes, "bytes follow the end of the"});
    }
  }
  // A JPEG that holds further images may have only whole JPEG images after
  // its first one: anything else is as much a stowaway.
  for (const Stowaway& stowaway : Stowaways()) {
    polyglots.push_back({"JpegMultiPictureThen" + stowaway.name,
                         SampleMultiPictureJpeg(seed) + stowaway.bytes,
                         "bytes follow the end of the JPEG picture"});
  }
  const std::string html = Stowaways()[2].bytes;
  const std::string script = Stowaways()[3].bytes;
  const std::string zip = Stowaways()[0].bytes;
  const std::string elf = Stowaways()[1].bytes;
  auto head = [&samples](const std::string& name, std::size_t bytes) {
    for (const SamplePicture& sample : samples) {
      if (sample.name == name) return sample.bytes.substr(0, bytes);
    }
    return std::string();
  };
  // Only a picture's first bytes, then the stowaway: the classic polyglots.
  polyglots.push_back({"Gif89aHeaderThenZip", "GIF89a" + zip, "GIF"});
  polyglots.push_back({"Gif89aHeaderThenElf", "GIF89a" + elf, "GIF"});
  polyglots.push_back({"BmThenHtml", "BM" + html, "BMP"});
  polyglots.push_back({"JpegMarkerThenHtml", std::string("\xFF\xD8\xFF", 3) + html, "JPEG"});
  polyglots.push_back({"PngHeaderThenScript", head("png", 33) + script, "PNG"});
  polyglots.push_back({"PcxHeaderThenScript", head("pcx8", 128) + script, "PCX"});
  polyglots.push_back({"IcoHeaderThenScript", head("ico", 22) + script, "icon"});
  polyglots.push_back({"WebpHeaderThenScript", head("webp", 25) + script, "WebP"});
  return polyglots;
}

}  // namespace velmora::testing
