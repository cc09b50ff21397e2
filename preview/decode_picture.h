#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QImage>
#include <QSize>

namespace velmora {

// One decoded picture, ready to be drawn: a single frame for still pictures,
// several for an animated GIF. No frames means "nothing to show".
struct DecodedPicture {
  std::vector<QImage> frames;
  std::vector<int> delaysMs;  // one per frame; only looked at when animated

  bool empty() const { return frames.empty(); }
  bool animated() const { return frames.size() > 1; }
};

// Decodes any picture format the preview box shows (recognised from the
// first bytes) into frames no larger than `boxSize`, so that drawing them
// stretched stays cheap. Everything else, and everything a
// decoder rejects, gives an empty picture. Safe to call on any thread.
DecodedPicture DecodePicture(std::span<const std::uint8_t> bytes, QSize boxSize);

}  // namespace velmora
