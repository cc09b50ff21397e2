#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

// A JPEG as phones and cameras write one that holds several images (an
// HDR photo's gain map, previews, depth maps): the first image with an
// APP2 "MPF\0" index of all of them put right after its SOI, then the
// others, whole, one after another. `images` are whole JPEGs.
std::string MultiPictureJpeg(const std::vector<std::string>& images);
// The sample JPEG of `seed` holding that of the next seed as its second
// image.
std::string SampleMultiPictureJpeg(unsigned seed);

}  // namespace velmora::testing
