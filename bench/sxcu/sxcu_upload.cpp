// Uploads each picture through the custom uploader of a .sxcu, one after
// another on one thread, as the window's worker does, and prints each link
// on a line. Exit 1 at the first failure, with its cause on stderr.
//
//   sxcu_upload FILE.sxcu PICTURE...

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "upload/custom_upload.h"

namespace {

// In one read of the file's size, as the window's worker reads a picture.
std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sxcu_upload FILE.sxcu PICTURE...\n");
    return 2;
  }
  auto read = velmora::ReadSxcu(ReadWhole(argv[1]));
  if (const auto* problem = std::get_if<velmora::SxcuProblem>(&read)) {
    std::fprintf(stderr, "sxcu_upload: %s: %s\n", problem->field.c_str(), problem->why.c_str());
    return 2;
  }
  const auto& uploader = std::get<velmora::CustomUploader>(read);
  for (int i = 2; i < argc; ++i) {
    const std::string picture = ReadWhole(argv[i]);
    std::string name(argv[i]);
    name = name.substr(name.rfind('/') + 1);
    const velmora::UploadOutcome outcome = velmora::UploadToCustom(
        uploader,
        {velmora::ByteView(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()),
         velmora::Text(name)},
        {});
    if (outcome.failed()) {
      std::fprintf(stderr, "sxcu_upload: %s: %s\n", argv[i], outcome.detail.c_str());
      return 1;
    }
    std::printf("%s\n", outcome.link.c_str());
  }
  return 0;
}
