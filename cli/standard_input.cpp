#include "cli/standard_input.h"

#include <array>
#include <cctype>
#include <istream>
#include <new>

namespace velmora {

namespace {

bool IsUploadedFormat(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Png:
    case PictureFormat::Gif:
    case PictureFormat::Bmp:
    case PictureFormat::Webp:
      return true;
    default:
      return false;
  }
}

std::string Upper(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

StandardInputPicture NoPicture(std::string problem) {
  StandardInputPicture none;
  none.problem = std::move(problem);
  return none;
}

}  // namespace

Text StandardInputName(PictureFormat format, std::time_t when) {
  std::tm local{};
  char stamp[32] = "00000000-000000";
  if (localtime_r(&when, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  }
  return Text("stdin-" + std::string(stamp) + "." + std::string(ExtensionOf(format)));
}

StandardInputPicture ReadStandardInputPicture(std::istream* in, bool isTerminal, std::time_t when) {
  if (in == nullptr) return NoPicture("standard input cannot be read");
  if (isTerminal) {
    return NoPicture("standard input is a terminal, not a picture (pipe one in: - < shot.png)");
  }
  StandardInputPicture read;
  std::array<char, 64 * 1024> chunk;
  try {
    while (*in) {
      in->read(chunk.data(), chunk.size());
      const auto* first = reinterpret_cast<const std::uint8_t*>(chunk.data());
      read.bytes.insert(read.bytes.end(), first, first + in->gcount());
    }
  } catch (const std::bad_alloc&) {
    return NoPicture("standard input is too large to hold in memory");
  }
  if (in->bad()) return NoPicture("standard input cannot be read");
  if (read.bytes.empty()) return NoPicture("standard input is empty, not a picture");
  const PictureFormat format = SniffPictureFormat(read.bytes);
  if (format == PictureFormat::Unknown) {
    return NoPicture("standard input holds no picture (JPEG, PNG, GIF, BMP or WebP)");
  }
  if (!IsUploadedFormat(format)) {
    return NoPicture("standard input holds " + Upper(ExtensionOf(format)) +
                     ", not a JPEG, PNG, GIF, BMP or WebP picture");
  }
  read.name = StandardInputName(format, when);
  return read;
}

}  // namespace velmora
