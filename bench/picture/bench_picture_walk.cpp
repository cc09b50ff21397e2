// The host walks every upload's container as the pieces arrive and hashes
// the same pieces with SHA-256 to name it. This measures both over the same
// bytes, in the host's 64 KiB pieces, for large pictures of each kind of
// walk: PNG (CRC-32 over every byte), JPEG (a search for markers through
// the entropy-coded data), GIF (sub-blocks of 255 bytes) and BMP (a skip).
// The two take turns and the medians are compared, so the ratio holds on a
// busy machine where the times do not; both are the thread's CPU time.
// Prints one line per picture: walk time, hash time, walk / hash.
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "picture/picture_walk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kSize = 32 * 1024 * 1024;
constexpr int kRounds = 9;

Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void Put(Bytes& out, std::initializer_list<int> bytes) {
  for (int byte : bytes) out.push_back(static_cast<std::uint8_t>(byte));
}
void PutBe32(Bytes& out, std::uint32_t value) {
  Put(out,
      {int(value >> 24), int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)});
}
void PutLe16(Bytes& out, unsigned value) { Put(out, {int(value & 0xFF), int(value >> 8)}); }
void PutLe32(Bytes& out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + start, out.size() - start)));
}

// 4096 x 2048 RGBA, its data in IDAT chunks of 1 MiB as encoders write them.
Bytes Png() {
  Bytes png;
  Put(png, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  Bytes header;
  PutBe32(header, 4096);
  PutBe32(header, 2048);
  Put(header, {8, 6, 0, 0, 0});
  PngChunk(png, "IHDR", header);
  const Bytes data = Random(1 << 20, 1);
  while (png.size() < kSize) PngChunk(png, "IDAT", data);
  PngChunk(png, "IEND", {});
  return png;
}

// 8192 x 8192, one scan of entropy-coded data with 0xFF bytes stuffed as
// coders do, and restart markers every 4 KiB.
Bytes Jpeg() {
  Bytes jpeg;
  Put(jpeg, {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x20, 0, 0x20, 0, 1, 1, 0x11, 0});
  Put(jpeg, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
  const Bytes data = Random(kSize, 2);
  int restart = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    jpeg.push_back(data[i]);
    if (data[i] == 0xFF) jpeg.push_back(0);
    if (i % 4096 == 4095) Put(jpeg, {0xFF, 0xD0 + (restart++ & 7)});
  }
  Put(jpeg, {0xFF, 0xD9});
  return jpeg;
}

// 4096 x 4096, one image in 255-byte sub-blocks.
Bytes Gif() {
  Bytes gif;
  Put(gif, {'G', 'I', 'F', '8', '9', 'a'});
  PutLe16(gif, 4096);
  PutLe16(gif, 4096);
  Put(gif, {0, 0, 0, 0x2C});
  PutLe16(gif, 0);
  PutLe16(gif, 0);
  PutLe16(gif, 4096);
  PutLe16(gif, 4096);
  Put(gif, {0, 8});
  const Bytes data = Random(255, 3);
  while (gif.size() < kSize) {
    gif.push_back(255);
    gif.insert(gif.end(), data.begin(), data.end());
  }
  Put(gif, {0, 0x3B});
  return gif;
}

// 4096 x 2048 at 32 bits.
Bytes Bmp() {
  Bytes bmp;
  const std::uint32_t pixels = 4096u * 2048u * 4u;
  Put(bmp, {'B', 'M'});
  PutLe32(bmp, 54 + pixels);
  PutLe32(bmp, 0);
  PutLe32(bmp, 54);
  PutLe32(bmp, 40);
  PutLe32(bmp, 4096);
  PutLe32(bmp, 2048);
  PutLe16(bmp, 1);
  PutLe16(bmp, 32);
  for (int i = 0; i < 6; ++i) PutLe32(bmp, 0);
  const Bytes data = Random(pixels, 4);
  bmp.insert(bmp.end(), data.begin(), data.end());
  return bmp;
}

// CPU time of this thread: on a machine shared with other work, wall time
// mostly measures the others.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(const std::function<void()>& run) {
  const double start = CpuSeconds();
  run();
  return CpuSeconds() - start;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Walk(const Bytes& bytes) {
  velmora::PictureWalk walk;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    walk.feed({bytes.data() + at, std::min(kPiece, bytes.size() - at)});
  }
  if (walk.finish()) {
    std::fprintf(stderr, "bench_picture_walk: a sample is no whole picture: %s\n",
                 walk.finish()->c_str());
    std::exit(1);
  }
}

void Hash(const Bytes& bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    EVP_DigestUpdate(context.get(), bytes.data() + at, std::min(kPiece, bytes.size() - at));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
}

}  // namespace

int main() {
  const std::pair<const char*, Bytes> pictures[] = {
      {"png", Png()}, {"jpeg", Jpeg()}, {"gif", Gif()}, {"bmp", Bmp()}};
  std::printf("%-6s %10s %10s %12s %12s\n", "what", "MiB", "walk ms", "sha256 ms", "walk/sha256");
  for (const auto& [name, bytes] : pictures) {
    std::vector<double> walks, hashes;
    for (int round = 0; round < kRounds; ++round) {
      walks.push_back(Seconds([&bytes = bytes] { Walk(bytes); }));
      hashes.push_back(Seconds([&bytes = bytes] { Hash(bytes); }));
    }
    const double walk = Median(walks), hash = Median(hashes);
    std::printf("%-6s %10.1f %10.2f %12.2f %11.2fx\n", name, bytes.size() / 1048576.0, walk * 1000,
                hash * 1000, walk / hash);
  }
  return 0;
}
