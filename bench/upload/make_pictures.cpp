// Writes COUNT pictures of SIZE bytes into FOLDER as picture-0001.png ...:
// a PNG signature, so that the host takes them, then bytes from a
// splitmix64 stream started at SEED and the picture's number, so that no
// picture is like another, nothing compresses, and two runs write the same
// files.
//
//   make_pictures FOLDER COUNT SIZE SEED

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t NextOf(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t wrote = ::write(fd, bytes, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool WritePicture(const std::string& path, std::uint64_t size, std::uint64_t seed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Whole words, at most 1 MiB at a time.
  std::vector<unsigned char> chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20) + 7) / 8 * 8);
  std::uint64_t state = seed;
  std::uint64_t left = size;
  bool first = true;
  bool ok = true;
  while (ok && left > 0) {
    for (std::size_t i = 0; i < chunk.size(); i += 8) {
      const std::uint64_t word = NextOf(state);
      std::memcpy(chunk.data() + i, &word, 8);
    }
    if (first) std::memcpy(chunk.data(), kSignature, sizeof kSignature);
    first = false;
    const std::size_t take = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    ok = WriteAll(fd, chunk.data(), take);
    left -= take;
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_pictures FOLDER COUNT SIZE SEED\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
  const std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  if (count == 0 || count > 99999 || size < 8) {
    std::fprintf(stderr, "make_pictures: COUNT must be 1..99999 and SIZE at least 8\n");
    return 2;
  }
  for (unsigned long i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/picture-%05lu.png", i);
    if (!WritePicture(folder + name, size, seed * 1000003u + i)) {
      std::fprintf(stderr, "make_pictures: cannot write %s%s: %s\n", folder.c_str(), name,
                   std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
