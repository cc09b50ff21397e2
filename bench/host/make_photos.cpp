// Writes camera-sized JPEGs of noise, which does not compress, so that each
// comes out near the size asked: FOLDER/photo-SIZE.jpg for each SIZE in
// bytes. The metadata is written into them afterwards (exiftool).
//
//   make_photos FOLDER SIZE...

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/fixtures/picture_fixtures.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_photos FOLDER SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const double bytes = std::strtod(argv[i], nullptr);
    // A CMYK JPEG of noise at the fixtures' quality takes about 3.3 bytes
    // a pixel; 4:3 like a camera's.
    const int width = std::max(8, static_cast<int>(std::sqrt(bytes / 3.3 * 4.0 / 3.0)));
    const int height = std::max(6, width * 3 / 4);
    QImage noise(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(i);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        noise.setPixel(x, y, seed >> 8);
      }
    }
    const velmora::ByteSet jpeg = velmora::testing::CmykJpeg(noise);
    const std::string path = std::string(argv[1]) + "/photo-" + argv[i] + ".jpg";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
    if (!out) return 1;
  }
  return 0;
}
