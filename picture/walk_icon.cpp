#include <algorithm>
#include <vector>

#include "picture/byte_order.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

namespace {

// Directories with more entries than this hold no icon anyone made.
constexpr std::uint16_t kMaxEntries = 512;

struct Entry {
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// One picture of the directory: a whole PNG, or a bitmap without its file
// header, exactly `size` bytes either way.
WalkTask WalkEntry(WalkInput& input, std::uint32_t size) {
  const std::uint64_t start = input.position();
  if (size < 8) co_return "an icon's picture is too short";
  std::span<const std::uint8_t> first = co_await input.bytes(4);
  if (std::string_view(reinterpret_cast<const char*>(first.data()), 4) == "\x89PNG") {
    if (Fault fault = co_await WalkPng(input, 4)) co_return fault;
    if (input.position() - start != size) {
      co_return "an icon's PNG does not end where its directory says";
    }
    co_return std::nullopt;
  }
  co_return co_await WalkIconBitmap(input, size, Le32(first, 0));
}

}  // namespace

// Directory (type 1 for icons, 2 for cursors), then its pictures one after
// another in the order of their offsets, each where the directory puts it
// and as long as it says, the last one ending the file: no gaps, no overlap.
WalkTask WalkIcon(WalkInput& input) {
  std::span<const std::uint8_t> bytes = co_await input.bytes(6);
  const std::uint16_t type = Le16(bytes, 2);
  const std::uint16_t count = Le16(bytes, 4);
  if (Le16(bytes, 0) != 0 || (type != 1 && type != 2)) co_return "the icon header is broken";
  if (count == 0) co_return "the icon holds no picture";
  if (count > kMaxEntries) co_return "the icon lists too many pictures";
  bytes = co_await input.bytes(16u * count);
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back({Le32(bytes, 16 * i + 8), Le32(bytes, 16 * i + 12)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  for (const Entry& entry : entries) {
    if (entry.offset != input.position()) {
      co_return "an icon's picture is not where its directory says";
    }
    if (Fault fault = co_await WalkEntry(input, entry.size)) co_return fault;
  }
  co_return std::nullopt;
}

}  // namespace velmora::walk
