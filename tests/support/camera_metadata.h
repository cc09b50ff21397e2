#pragma once

#include <map>
#include <string>

namespace velmora::testing {

// What a phone or camera writes into a picture, written into one with
// exiftool: GPS position, maker and model, an XMP creator, IPTC keywords
// (JPEG), a comment, the Exif thumbnail `thumbnailJpeg` (when given, JPEG
// and PNG) and the orientation (when not 0). `iccProfile`, when given, goes
// in as the picture's colour profile. Fails the test when exiftool fails.
struct CameraMetadata {
  int orientation = 0;
  std::string thumbnailJpeg;
  std::string iccProfile;
};

std::string WithCameraMetadata(const std::string& picture, const std::string& extension,
                               const CameraMetadata& metadata);

// Every tag exiftool finds in the picture as "Group:Name" (group as -G1
// names it: "IFD0:Orientation", "GPS:GPSLatitude"; a second copy of a tag
// gets a "+" more), with numbers as numbers ("6", not "Rotate 90 CW"). The
// file's, exiftool's own and derived tags are left out.
std::map<std::string, std::string> TagsOf(const std::string& picture, const std::string& extension);

// Tags that tell of the camera, the place, the person or a thumbnail: what a
// stripped picture must not hold. `tags` as TagsOf gives them.
std::map<std::string, std::string> RevealingTags(const std::map<std::string, std::string>& tags);

}  // namespace velmora::testing
