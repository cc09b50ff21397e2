// Build step: decodes the window's initial picture for the preview box with
// the box's own decoder and writes the pixels as C++ source, which the
// window links in (see initial_preview.h).
//
//   prepare_initial_preview <picture> <output.cpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "preview/decode_picture.h"
#include "shell/window_design.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prepare_initial_preview <picture> <output.cpp>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // The size the box decodes for before it is first shown (PreviewBox::DecodeSize).
  const QSize box = velmora::design::kPreviewPlace.size().expandedTo(QSize(160, 128));
  const velmora::DecodedPicture picture = velmora::DecodePicture(bytes, box);
  if (picture.frames.size() != 1) {
    std::fprintf(stderr, "prepare_initial_preview: %s is not one still picture\n", argv[1]);
    return 1;
  }
  const QImage& image = picture.frames.front();

  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out,
               "// Written by prepare_initial_preview when building; not to be edited.\n"
               "#include \"shell/initial_preview.h\"\n\n"
               "namespace velmora {\nnamespace {\n\n"
               "alignas(16) constexpr unsigned char kPixels[] = {");
  const auto size = static_cast<std::size_t>(image.sizeInBytes());
  const unsigned char* pixels = image.constBits();
  for (std::size_t i = 0; i < size; ++i) {
    std::fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", pixels[i]);
  }
  std::fprintf(out,
               "\n};\n\n}  // namespace\n\n"
               "const PreparedPicture kInitialPreviewPixels{%d, %d, %d, %d, kPixels};\n\n"
               "}  // namespace velmora\n",
               image.width(), image.height(), static_cast<int>(image.bytesPerLine()),
               static_cast<int>(image.format()));
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "prepare_initial_preview: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
