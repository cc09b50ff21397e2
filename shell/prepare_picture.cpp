// Build step: decodes a picture the window shows from its first paint with
// the preview's own decoders and writes its pixels as C++ source, which the
// window links in (see prepared_pictures.h).
//
//   prepare_picture preview|icon <picture> <output.cpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "preview/decode_picture.h"
#include "shell/window_design.h"

namespace {

struct Kind {
  const char* name;
  const char* variable;
  QSize box;
};

// The preview is decoded for the size its box decodes for before it is
// first shown (PreviewBox::DecodeSize: the box's place in the design); the
// icon keeps its own size, up to 256 x 256.
const Kind kKinds[] = {
    {"preview", "kInitialPreviewPixels", velmora::design::kPreviewPlace.size()},
    {"icon", "kWindowIconPixels", QSize(256, 256)},
};

bool Write(const char* path, const char* variable, const QImage& image) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return false;
  std::fprintf(out,
               "// Written by prepare_picture when building; not to be edited.\n"
               "#include \"shell/prepared_pictures.h\"\n\n"
               "namespace velmora {\nnamespace {\n\n"
               "alignas(16) constexpr unsigned char kPixels[] = {");
  const auto size = static_cast<std::size_t>(image.sizeInBytes());
  const unsigned char* pixels = image.constBits();
  for (std::size_t i = 0; i < size; ++i) {
    std::fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", pixels[i]);
  }
  std::fprintf(out,
               "\n};\n\n}  // namespace\n\n"
               "const PreparedPicture %s{%d, %d, %d, %d, kPixels};\n\n"
               "}  // namespace velmora\n",
               variable, image.width(), image.height(), static_cast<int>(image.bytesPerLine()),
               static_cast<int>(image.format()));
  const bool written = std::ferror(out) == 0;
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const Kind* kind = nullptr;
  for (const Kind& known : kKinds) {
    if (argc == 4 && std::strcmp(argv[1], known.name) == 0) kind = &known;
  }
  if (kind == nullptr) {
    std::fprintf(stderr, "usage: prepare_picture preview|icon <picture> <output.cpp>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const velmora::DecodedPicture picture = velmora::DecodePicture(bytes, kind->box);
  if (picture.frames.size() != 1) {
    std::fprintf(stderr, "prepare_picture: %s is not one still picture\n", argv[2]);
    return 1;
  }
  if (!Write(argv[3], kind->variable, picture.frames.front())) {
    std::fprintf(stderr, "prepare_picture: cannot write %s\n", argv[3]);
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
