// Drives the character-wise text operations with arbitrary bytes in both
// code pages: none may read outside its text or loop forever.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/code_page.h"
#include "text/extract.h"
#include "text/text_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the code page, the rest splits into text and marker.
  if (bytes.empty()) return 0;
  SetCodePage((bytes[0] & 1) ? CodePage::Gbk : CodePage::Utf8);
  const std::string_view rest = bytes.substr(1);
  const std::size_t cut = rest.size() / 2;
  const Text text(rest.substr(0, cut)), marker(rest.substr(cut, 3));

  Find(text, marker, static_cast<TextIndex>(bytes[0]), bytes[0] & 2);
  FindLast(text, marker);
  Split(text, marker);
  Replace(text, marker, "x");
  LowerCase(text);
  TrimBothEnds(text);
  RemoveAllSpaces(text);
  ToInteger(text);
  TextBetween(text, marker, Text(rest.substr(cut + 3 < rest.size() ? cut + 3 : rest.size(), 2)));
  HeaderValue(text);
  CookieName(text);
  return 0;
}
